/*
 * hfadataset.h: the Erdas Imagine raster driver: the dataset over an open
 * HFA file, its bands (base layers and their internal overviews) and the
 * live view of a band's attribute table. Private to the driver.
 */
#ifndef HFADATASET_H_INCLUDED
#define HFADATASET_H_INCLUDED

#include "hfa_p.h"

#include "voxa_pam.h"
#include "voxa_priv.h"
#include "voxa_rat.h"
#include "zek_spatialref.h"

#include <string>
#include <vector>

class HFARasterBand;
class HFARasterAttributeTable;

class HFADataset final : public VOXAPamDataset
{
    friend class HFARasterBand;

    HFAHandle hHFA = nullptr;
    bool bMetadataDirty = false;
    bool bGeoDirty = false;
    double adfGeoTransform[6] = {0, 0, 0, 0, 0, 0};
    ZEKSpatialReference m_oSRS{};
    bool bIgnoreUTM = false;
    bool bForceToPEString = false;
    int nGCPCount = 0;
    VOXA_GCP asGCPList[36];

    void BuildGCPsFromXFormStack(int nStepCount, Efga_Polynomial *pasPLForward,
                                 Efga_Polynomial *pasPLReverse);
    QOXErr ReadSpatialRef();
    QOXErr WriteGeoreferencing();

  public:
    HFADataset();
    ~HFADataset() override;

    HFAHandle GetHandle()
    {
        return hHFA;
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszParamList);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    static QOXErr Rename(const char *pszNewName, const char *pszOldName);
    static QOXErr CopyFiles(const char *pszNewName, const char *pszOldName);

    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    void FlushCache(bool bAtClosing = false) override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    char **GetFileList() override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    int GetGCPCount() override;
    const VOXA_GCP *GetGCPs() override;

    /* Set by Create from the creation options. */
    void SetWriteFlags(bool bIgnoreUTMIn, bool bForcePE)
    {
        bIgnoreUTM = bIgnoreUTMIn;
        bForceToPEString = bForcePE;
    }
    void MarkMetadataDirty()
    {
        bMetadataDirty = true;
    }
};

class HFARasterBand final : public VOXAPamRasterBand
{
    friend class HFADataset;
    friend class HFARasterAttributeTable;

    VOXAColorTable *poCT = nullptr;
    EPTType eHFADataType = EPT_u8;
    int nOverviews = -1;
    int nThisOverview = -1;
    HFARasterBand **papoOverviewBands = nullptr;
    HFAHandle hHFA = nullptr;
    bool bMetadataDirty = false;
    HFARasterAttributeTable *poDefaultRAT = nullptr;

    void ReadAuxStatistics();
    void ReadHistogramTable();
    QOXErr WriteNamedRAT(const char *pszName,
                         const VOXARasterAttributeTable *poRAT);
    void LoadOverviewBands();
    QOXErr RemoveOverviews();

  public:
    HFARasterBand(HFADataset *poDS, int nBand, int iOverview);
    ~HFARasterBand() override;

    HFAEntry *GetBandNode();

    const char *GetDescription() const override;
    void SetDescription(const char *pszName) override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pData) override;

  public:
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    double GetMinimum(int *pbSuccess = nullptr) override;
    double GetMaximum(int *pbSuccess = nullptr) override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;
    QOXErr SetNoDataValue(double dfValue) override;
    QOXErr SetColorTable(VOXAColorTable *poCTable) override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int iOverview) override;
    QOXErr BuildOverviews(const char *pszResampling, int nReqOverviews,
                          const int *panOverviewList,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData) override;
    QOXErr GetDefaultHistogram(double *pdfMin, double *pdfMax, int *pnBuckets,
                               uint64_t **ppanHistogram, int bForce,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressData) override;
    VOXARasterAttributeTable *GetDefaultRAT() override;
    QOXErr SetDefaultRAT(const VOXARasterAttributeTable *poRAT) override;

    bool IsMetadataDirty() const
    {
        return bMetadataDirty;
    }
    void SetMetadataDirty(bool b)
    {
        bMetadataDirty = b;
    }
};

/* One column of the attribute table view. */
struct HFAAttributeField
{
    std::string sName{};
    VOXARATFieldType eType = VRFT_Integer;
    VOXARATFieldUsage eUsage = VRFU_Generic;
    int nDataOffset = 0;
    int nElementSize = 0;
    HFAEntry *poColumn = nullptr;
    bool bIsBinValues = false;
    bool bConvertColors = false;
};

class HFARasterAttributeTable final : public VOXARasterAttributeTable
{
    HFAHandle hHFA = nullptr;
    HFAEntry *poDT = nullptr;
    std::string osName{};
    int nBand = 0;
    VOXAAccess eAccess = VA_ReadOnly;
    std::vector<HFAAttributeField> aoFields{};
    int nRows = 0;
    bool bLinearBinning = false;
    double dfRow0Min = 0.0;
    double dfBinSize = 0.0;
    VOXARATTableType eTableType = VRATT_Thematic;
    mutable std::string osWorkingResult{};

    void AddColumnRecord(const char *pszName, VOXARATFieldType eType,
                         VOXARATFieldUsage eUsage, int nDataOffset,
                         int nElementSize, HFAEntry *poColumn,
                         bool bIsBinValues = false,
                         bool bConvertColors = false);
    void CreateDescriptorTable();
    HFAEntry *GetBandNode() const;
    QOXErr ColorsIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                    int iLength, int *pnData);
    QOXErr CheckIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                   int iLength) const;

  public:
    HFARasterAttributeTable(HFARasterBand *poBand, const char *pszName);
    ~HFARasterAttributeTable() override;

    VOXARasterAttributeTable *Clone() const override;
    int GetColumnCount() const override;
    const char *GetNameOfCol(int iCol) const override;
    VOXARATFieldUsage GetUsageOfCol(int iCol) const override;
    VOXARATFieldType GetTypeOfCol(int iCol) const override;
    int GetColOfUsage(VOXARATFieldUsage eUsage) const override;
    int GetRowCount() const override;
    const char *GetValueAsString(int iRow, int iField) const override;
    int GetValueAsInt(int iRow, int iField) const override;
    double GetValueAsDouble(int iRow, int iField) const override;
    void SetValue(int iRow, int iField, const char *pszValue) override;
    void SetValue(int iRow, int iField, double dfValue) override;
    void SetValue(int iRow, int iField, int nValue) override;
    int ChangesAreWrittenToFile() override;
    QOXErr SetTableType(const VOXARATTableType eInTableType) override;
    VOXARATTableType GetTableType() const override;
    QOXErr ValuesIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                    int iLength, char **papszStrList) override;
    QOXErr ValuesIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                    int iLength, int *pnData) override;
    QOXErr ValuesIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                    int iLength, double *pdfData) override;
    void SetRowCount(int iCount) override;
    int GetRowOfValue(double dfValue) const override;
    int GetRowOfValue(int nValue) const override;
    QOXErr CreateColumn(const char *pszFieldName, VOXARATFieldType eFieldType,
                        VOXARATFieldUsage eFieldUsage) override;
    QOXErr SetLinearBinning(double dfRow0Min, double dfBinSize) override;
    int GetLinearBinning(double *pdfRow0Min, double *pdfBinSize) const override;
    QOXXMLNode *Serialize() const override;
    void RemoveStatistics() override;
};

/* The spatial reference as a PE string when the Imagine records would lose
 * part of it; true when one was stored. */
bool HFAStorePEStringIfNeeded(const ZEKSpatialReference *poSRS,
                              HFAHandle hHFA);
/* Blanks the projection and datum records of every band and empties a
 * stored PE string. */
void HFAClearProjection(HFAHandle hHFA);

/* Lays out ".aux" overview levels of a parent dataset (their pixels are
 * left to the caller); *ppoODS is created on the first call and then owned
 * and closed by the caller. */
QOXErr HFAAuxBuildOverviews(const char *pszOvrFilename,
                            VOXADataset *poParentDS, VOXADataset **ppoODS,
                            int nBands, const int *panBandList,
                            int nNewOverviews, const int *panNewOverviewList,
                            const char *pszResampling,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressData);

#endif /* HFADATASET_H_INCLUDED */
