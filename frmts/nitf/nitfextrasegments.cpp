/*
 * nitfextrasegments.cpp: completes a NITF file laid out by NITFCreate:
 * appends graphic, text and DES segments behind the image data and fills
 * their length tables, rewrites the file length, and patches the length and
 * compression rate of a compressed image segment once its data is known.
 */
#include "nitfdataset.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

bool ReadField(VUQLFILE *fp, uint64_t nOffset, int nWidth, int *pnValue)
{
    char szBuf[16] = {0};
    if (VUQFSeekL(fp, nOffset, SEEK_SET) != 0 ||
        VUQFReadL(szBuf, 1, nWidth, fp) != static_cast<size_t>(nWidth))
        return false;
    *pnValue = atoi(szBuf);
    return true;
}

bool WriteAtOffset(VUQLFILE *fp, uint64_t nOffset, const char *pabyData,
                   size_t nLen)
{
    return VUQFSeekL(fp, nOffset, SEEK_SET) == 0 &&
           VUQFWriteL(pabyData, 1, nLen, fp) == nLen;
}

bool AppendAtEnd(VUQLFILE *fp, const char *pabyData, size_t nLen)
{
    return VUQFSeekL(fp, 0, SEEK_END) == 0 &&
           VUQFWriteL(pabyData, 1, nLen, fp) == nLen;
}

VUQLFILE *OpenShared(const char *pszFilename, VUQLFILE **pfp)
{
    if (*pfp == nullptr)
        *pfp = VUQFOpenL(pszFilename, "r+b");
    return *pfp;
}

bool NITFAppendGraphicSegments(const char *pszFilename, VUQLFILE **pfp,
                               QSLConstList papszCgmMD)
{
    if (papszCgmMD == nullptr || papszCgmMD[0] == nullptr)
        return true;
    const int nCount =
        atoi(QSLFetchNameValueDef(papszCgmMD, "SEGMENT_COUNT", "0"));

    VUQLFILE *fp = OpenShared(pszFilename, pfp);
    if (fp == nullptr)
        return false;

    int nNUMI = 0, nNUMS = 0;
    if (!ReadField(fp, 360, 3, &nNUMI) ||
        !ReadField(fp, 363 + 16 * static_cast<uint64_t>(nNUMI), 3, &nNUMS) ||
        nNUMS != nCount)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "It appears an attempt was made to add or update graphic\n"
                 "segments on an NITF file with existing segments.  This\n"
                 "is not currently supported by the VOXA NITF driver.");
        return false;
    }
    const uint64_t nNUMSOffset = 363 + 16 * static_cast<uint64_t>(nNUMI);

    std::string osTable;
    bool bOK = true;
    for (int i = 0; i < nCount && bOK; i++)
    {
        const char *pszSlocRow = QSLFetchNameValue(
            papszCgmMD, NITFPrintf("SEGMENT_%d_SLOC_ROW", i));
        const char *pszSlocCol = QSLFetchNameValue(
            papszCgmMD, NITFPrintf("SEGMENT_%d_SLOC_COL", i));
        const char *pszSdlvl = QSLFetchNameValue(
            papszCgmMD, NITFPrintf("SEGMENT_%d_SDLVL", i));
        const char *pszSalvl = QSLFetchNameValue(
            papszCgmMD, NITFPrintf("SEGMENT_%d_SALVL", i));
        const char *pszData = QSLFetchNameValue(
            papszCgmMD, NITFPrintf("SEGMENT_%d_DATA", i));
        const char *pszMissing = nullptr;
        if (pszSlocRow == nullptr)
            pszMissing = "NITF graphic segment writing error: SLOC_ROW for "
                         "segment %d is not defined";
        else if (pszSlocCol == nullptr)
            pszMissing = "NITF graphic segment writing error: SLOC_COL for "
                         "segment %d is not defined";
        else if (pszSdlvl == nullptr)
            pszMissing = "NITF graphic segment writing error: SDLVL for "
                         "segment %d is not defined";
        else if (pszSalvl == nullptr)
            pszMissing = "NITF graphic segment writing error: SALVLfor "
                         "segment %d is not defined";
        else if (pszData == nullptr)
            pszMissing = "NITF graphic segment writing error: DATA for "
                         "segment %d is not defined";
        if (pszMissing != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, pszMissing, i);
            return false;
        }

        char achGSH[259];
        memset(achGSH, ' ', 258);
        achGSH[258] = '\0';
        auto Put = [&achGSH](int nOff, const std::string &os)
        { memcpy(achGSH + nOff, os.data(), os.size()); };
        Put(0, "SY");
        Put(2, NITFPrintf("%010d", i).c_str());
        Put(12, "DEFAULT NAME        ");
        Put(32, "U");
        Put(33, "0");
        Put(199, "0");
        Put(200, "C");
        Put(201, "0000000000000");
        Put(214, NITFPrintf("%03d", atoi(pszSdlvl)).c_str());
        Put(217, NITFPrintf("%03d", atoi(pszSalvl)).c_str());
        Put(220, QOXString()
                     .Printf("%05d%05d", atoi(pszSlocRow), atoi(pszSlocCol))
                     .c_str());
        Put(230, "0000000000");
        Put(240, "C");
        Put(241, "0000000000");
        Put(251, "00");
        Put(253, "00000");

        int nCGMSize = 0;
        char *pszCGM = QOXUnescapeString(pszData, &nCGMSize, QOXES_BACKSLASH);
        if (nCGMSize > 999998)
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Length of SEGMENT_%d_DATA is %d, which is greater than "
                     "999998. Truncating...",
                     i + 1, nCGMSize);
            nCGMSize = 999998;
        }
        bOK = AppendAtEnd(fp, achGSH, 258) &&
              (nCGMSize == 0 ||
               VUQFWriteL(pszCGM, 1, nCGMSize, fp) ==
                   static_cast<size_t>(nCGMSize));
        VUQFree(pszCGM);
        osTable += NITFPrintf("%04d%06d", 258, nCGMSize).c_str();
    }

    if (!osTable.empty())
        bOK &= WriteAtOffset(fp, nNUMSOffset + 3, osTable.data(),
                             osTable.size());
    return bOK;
}

bool NITFAppendTextSegments(const char *pszFilename, VUQLFILE **pfp,
                            QSLConstList papszTextMD)
{
    int nNUMT = 0;
    for (int i = 0; papszTextMD != nullptr && papszTextMD[i] != nullptr; i++)
        if (STARTS_WITH_CI(papszTextMD[i], "DATA_"))
            nNUMT++;
    if (nNUMT == 0)
        return true;

    VUQLFILE *fp = OpenShared(pszFilename, pfp);
    if (fp == nullptr)
        return false;

    int nNUMI = 0, nNUMS = 0, nNUMTRead = 0;
    const char *pszFailMsg =
        "It appears an attempt was made to add or update text\n"
        "segments on an NITF file with existing segments.  This\n"
        "is not currently supported by the VOXA NITF driver.";
    if (!ReadField(fp, 360, 3, &nNUMI) ||
        !ReadField(fp, 363 + 16 * static_cast<uint64_t>(nNUMI), 3, &nNUMS))
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", pszFailMsg);
        return false;
    }
    const uint64_t nNUMTOffset = 369 + 16 * static_cast<uint64_t>(nNUMI) +
                                 10 * static_cast<uint64_t>(nNUMS);
    std::string osTableRead(9 * static_cast<size_t>(nNUMT), '\0');
    if (!ReadField(fp, nNUMTOffset, 3, &nNUMTRead) ||
        VUQFReadL(&osTableRead[0], 1, osTableRead.size(), fp) !=
            osTableRead.size() ||
        nNUMTRead != nNUMT)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", pszFailMsg);
        return false;
    }
    if (osTableRead.compare(0, 9, std::string(9, ' ')) != 0)
        return true; // written already

    static const char *const apszMonths[] = {"JAN", "FEB", "MAR", "APR",
                                             "MAY", "JUN", "JUL", "AUG",
                                             "SEP", "OCT", "NOV", "DEC"};
    std::string osTable;
    bool bOK = true;
    int iTextSeg = 0;
    for (int i = 0; papszTextMD[i] != nullptr && bOK; i++)
    {
        if (!STARTS_WITH_CI(papszTextMD[i], "DATA_"))
            continue;
        iTextSeg++;

        const char *pszTextToWrite = strchr(papszTextMD[i], '=');
        if (pszTextToWrite == nullptr)
            continue;
        pszTextToWrite++;
        const std::string osSuffix(papszTextMD[i] + 5,
                                   pszTextToWrite - 1 - (papszTextMD[i] + 5));

        const char *pszHeaderBuffer = nullptr;
        for (int j = 0; papszTextMD[j] != nullptr; j++)
        {
            if (STARTS_WITH_CI(papszTextMD[j], "HEADER_"))
            {
                const char *pszEq = strchr(papszTextMD[j], '=');
                if (pszEq != nullptr &&
                    std::string(papszTextMD[j] + 7,
                                pszEq - (papszTextMD[j] + 7)) == osSuffix)
                {
                    pszHeaderBuffer = pszEq + 1;
                    break;
                }
            }
        }

        char achTSH[283];
        memset(achTSH, ' ', 282);
        achTSH[282] = '\0';
        if (pszHeaderBuffer != nullptr)
        {
            memcpy(achTSH, pszHeaderBuffer,
                   std::min<size_t>(strlen(pszHeaderBuffer), 282));
            if (achTSH[20] == 'Z')
            {
                /* DDHHMMSSZMONYY into CCYYMMDDhhmmss. */
                char szDate[15];
                const int nYear = atoi(std::string(achTSH + 24, 2).c_str());
                int nMonth = 12;
                for (int m = 0; m < 12; m++)
                    if (strncmp(achTSH + 21, apszMonths[m], 3) == 0)
                    {
                        nMonth = m + 1;
                        break;
                    }
                QOXsnprintf(szDate, sizeof(szDate), "%s%.2s%02d%.8s",
                            nYear > 94 ? "19" : "20", achTSH + 24, nMonth,
                            achTSH + 12);
                memcpy(achTSH + 12, szDate, 14);
            }
        }
        else
        {
            memcpy(achTSH, "TE", 2);
            memcpy(achTSH + 9, "000", 3);
            memcpy(achTSH + 12, "20021216151629", 14);
            memcpy(achTSH + 106, "U", 1);
            memcpy(achTSH + 273, "0", 1);
            memcpy(achTSH + 274, "STA", 3);
            memcpy(achTSH + 277, "00000", 5);
        }

        size_t nTextLength = strlen(pszTextToWrite);
        if (nTextLength > 99998)
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Length of DATA_%d is %d, which is greater than 99998. "
                     "Truncating...",
                     iTextSeg, static_cast<int>(nTextLength));
            nTextLength = 99998;
        }
        bOK = AppendAtEnd(fp, achTSH, 282) &&
              VUQFWriteL(pszTextToWrite, 1, nTextLength, fp) == nTextLength;
        osTable += QOXString()
                       .Printf("%04d%05d", 282, static_cast<int>(nTextLength))
                       .c_str();
    }

    if (!osTable.empty())
        bOK &= WriteAtOffset(fp, nNUMTOffset + 3, osTable.data(),
                             osTable.size());
    return bOK;
}

bool NITFAppendDESSegments(const char *pszFilename, VUQLFILE **pfp,
                           QSLConstList papszOptions)
{
    int nDESOptions = 0;
    for (int i = 0; papszOptions != nullptr && papszOptions[i] != nullptr; i++)
        if (STARTS_WITH_CI(papszOptions[i], "DES="))
            nDESOptions++;
    if (nDESOptions == 0)
        return true;

    VUQLFILE *fp = OpenShared(pszFilename, pfp);
    if (fp == nullptr)
        return false;

    int nNUMI = 0, nNUMS = 0, nNUMT = 0, nNUMDES = 0;
    bool bOK = ReadField(fp, 360, 3, &nNUMI) &&
               ReadField(fp, 363 + 16 * static_cast<uint64_t>(nNUMI), 3,
                         &nNUMS) &&
               ReadField(fp,
                         369 + 16 * static_cast<uint64_t>(nNUMI) +
                             10 * static_cast<uint64_t>(nNUMS),
                         3, &nNUMT);
    const uint64_t nNUMDESOffset = 372 + 16 * static_cast<uint64_t>(nNUMI) +
                                   10 * static_cast<uint64_t>(nNUMS) +
                                   9 * static_cast<uint64_t>(nNUMT);
    bOK = bOK && ReadField(fp, nNUMDESOffset, 3, &nNUMDES);
    if (!bOK || nNUMDES != nDESOptions)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "It appears an attempt was made to add or update DE\n"
                 "segments on an NITF file with existing segments.  This\n"
                 "is not currently supported by the VOXA NITF driver.");
        return false;
    }

    int iDES = 0;
    for (int i = 0; papszOptions[i] != nullptr; i++)
    {
        if (!STARTS_WITH_CI(papszOptions[i], "DES="))
            continue;
        const char *pszDES = papszOptions[i] + 4;
        const char *pszDelim = strchr(pszDES, '=');
        if (pszDelim == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Could not parse creation options %s", pszDES);
            return false;
        }
        const std::string osDESID(pszDES, pszDelim - pszDES);
        if (osDESID.size() > 25)
        {
            QOXError(QE_Failure, QOXE_Generic, "Specified DESID is too long %s",
                     osDESID.c_str());
            return false;
        }
        int nContentLength = 0;
        char *pszUnescaped =
            QOXUnescapeString(pszDelim + 1, &nContentLength, QOXES_BACKSLASH);
        const bool bRet =
            NITFAppendOneDES(fp, nNUMDESOffset + 3, iDES, osDESID.c_str(),
                             pszUnescaped, nContentLength);
        VUQFree(pszUnescaped);
        if (!bRet)
        {
            QOXError(QE_Failure, QOXE_Generic, "Could not write DES %d", iDES);
            return false;
        }
        iDES++;
    }
    return true;
}

} // namespace

bool NITFAppendOneDES(VUQLFILE *fp, uint64_t nTableOffset, int iDES,
                      const char *pszDESID, const char *pabyContents,
                      int nContentsLen)
{
    if (nContentsLen < 200 - 2 - 25)
    {
        QOXError(QE_Failure, QOXE_Generic, "DES does not contain enough data");
        return false;
    }
    if (strcmp(pszDESID, "TRE_OVERFLOW") == 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "TRE_OVERFLOW DES not supported");
        return false;
    }
    const int nDESSHL = atoi(std::string(pabyContents + 169, 4).c_str());
    const int nLDSH = 200 + nDESSHL;
    const int64_t nLD = 2 + 25 + static_cast<int64_t>(nContentsLen) - nLDSH;
    if (nLDSH > 9998 || nLD > 999999998 || nLD < 0 || nDESSHL < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "DES is too big to be written");
        return false;
    }

    const std::string osHead =
        std::string("DE") + NITFPrintf("%-25s", pszDESID).c_str();
    bool bOK = AppendAtEnd(fp, osHead.data(), osHead.size()) &&
               VUQFWriteL(pabyContents, 1, nContentsLen, fp) ==
                   static_cast<size_t>(nContentsLen);
    const std::string osEntry =
        QOXString()
            .Printf("%04d%09d", nLDSH, static_cast<int>(nLD))
            .c_str();
    bOK &= WriteAtOffset(fp, nTableOffset + 13 * static_cast<uint64_t>(iDES),
                         osEntry.data(), osEntry.size());
    return bOK;
}

bool NITFAppendExtraSegments(const char *pszFilename, QSLConstList papszCgmMD,
                             QSLConstList papszTextMD,
                             QSLConstList papszOptions)
{
    VUQLFILE *fp = nullptr;
    bool bOK = NITFAppendGraphicSegments(pszFilename, &fp, papszCgmMD);
    bOK &= NITFAppendTextSegments(pszFilename, &fp, papszTextMD);
    bOK &= NITFAppendDESSegments(pszFilename, &fp, papszOptions);
    if (fp != nullptr)
    {
        bOK &= NITFRewriteFileLength(fp);
        if (VUQFCloseL(fp) != 0)
            bOK = false;
    }
    if (!bOK)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    return bOK;
}

bool NITFRewriteFileLength(VUQLFILE *fp)
{
    if (VUQFSeekL(fp, 0, SEEK_END) != 0)
        return false;
    uint64_t nFileLen = VUQFTellL(fp);
    if (nFileLen > 999999999998ULL)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too big file : %llu. Truncating to %llu",
                 static_cast<unsigned long long>(nFileLen),
                 999999999998ULL);
        nFileLen = 999999999998ULL;
    }
    const std::string os =
        QOXString()
            .Printf("%012llu", static_cast<unsigned long long>(nFileLen))
            .c_str();
    return WriteAtOffset(fp, 342, os.data(), os.size());
}

bool NITFPatchImageLengthAndCOMRAT(const char *pszFilename, int nIMIndex,
                                   uint64_t nImageOffset, int64_t nPixelCount,
                                   const char *pszIC, uint64_t nICOffset,
                                   QSLConstList papszOptions)
{
    VUQLFILE *fp = VUQFOpenL(pszFilename, "r+b");
    if (fp == nullptr)
        return false;

    bool bOK = VUQFSeekL(fp, 0, SEEK_END) == 0;
    const uint64_t nFileLen = VUQFTellL(fp);
    bOK &= NITFRewriteFileLength(fp);

    uint64_t nImageSize = nFileLen - nImageOffset;
    if (nImageSize >= 9999999999ULL)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too big image size : %llu. Truncating to 9999999998",
                 static_cast<unsigned long long>(nImageSize));
        nImageSize = 9999999998ULL;
    }
    const std::string osLI =
        QOXString()
            .Printf("%010llu", static_cast<unsigned long long>(nImageSize))
            .c_str();
    bOK &= WriteAtOffset(fp, 369 + 16 * static_cast<uint64_t>(nIMIndex),
                         osLI.data(), osLI.size());
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Write error");
        VUQFCloseL(fp);
        return false;
    }

    char szICBuf[3] = {0};
    bOK = VUQFSeekL(fp, nICOffset, SEEK_SET) == 0 &&
          VUQFReadL(szICBuf, 1, 2, fp) == 2;
    bOK &= VUQFSeekL(fp, VUQFTellL(fp), SEEK_SET) == 0;
    if (!EQUAL(szICBuf, pszIC))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Unable to locate COMRAT to update in NITF header.");
    }
    else
    {
        char szCOMRAT[5] = "00.0";
        if (EQUAL(pszIC, "C8"))
        {
            const char *pszProfile =
                QSLFetchNameValueDef(papszOptions, "PROFILE", "");
            double dfRate = static_cast<double>(nImageSize) * 8 /
                            std::max<int64_t>(1, nPixelCount);
            if (STARTS_WITH_CI(pszProfile, "NPJE"))
            {
                dfRate = std::max(0.1, std::min(99.9, dfRate));
                QOXsnprintf(szCOMRAT, sizeof(szCOMRAT), "%c%03d",
                            EQUAL(pszProfile, "NPJE_VISUALLY_LOSSLESS") ? 'V'
                                                                        : 'N',
                            static_cast<int>(dfRate * 10));
            }
            else
            {
                dfRate = std::max(0.01, std::min(99.99, dfRate));
                QOXsnprintf(szCOMRAT, sizeof(szCOMRAT), "%04d",
                            static_cast<int>(dfRate * 100));
            }
        }
        bOK &= VUQFWriteL(szCOMRAT, 1, 4, fp) == 4;
    }

    if (VUQFCloseL(fp) != 0 || !bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return false;
    }
    return true;
}
