/*
 * voxa_gcp_p.h: GCP list handling shared by the GCP-based transformers
 * (polynomial and thin plate spline). Private to alg/.
 */
#ifndef VOXA_GCP_P_H_INCLUDED
#define VOXA_GCP_P_H_INCLUDED

#include "qox_conv.h"
#include "voxa.h"

/* A copy of the GCPs with pixel and line divided by the ratios: the list of
 * a similar transformer on a raster of another size. Freed with
 * VOXAFreeGCPList. */
inline VOXA_GCP *VOXADuplicateScaledGCPs(int nGCPCount,
                                         const VOXA_GCP *pasGCPList,
                                         double dfRatioX, double dfRatioY)
{
    VOXA_GCP *pasGCPs = VOXADuplicateGCPs(nGCPCount, pasGCPList);
    for (int i = 0; i < nGCPCount; ++i)
    {
        pasGCPs[i].dfGCPPixel /= dfRatioX;
        pasGCPs[i].dfGCPLine /= dfRatioY;
    }
    return pasGCPs;
}

/* Frees a list made by VOXADuplicateGCPs or VOXAReadGCPListXML; null is
 * accepted. */
inline void VOXAFreeGCPList(int nGCPCount, VOXA_GCP *pasGCPList)
{
    if (pasGCPList == nullptr)
        return;
    VOXADeinitGCPs(nGCPCount, pasGCPList);
    QOXFree(pasGCPList);
}

#endif  // VOXA_GCP_P_H_INCLUDED
