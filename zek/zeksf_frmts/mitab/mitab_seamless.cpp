/*
 * mitab_seamless.cpp: seamless tables: an index table whose records name
 * base tables of one schema, walked one base table at a time and read as
 * one layer under 64-bit ids (index record id x 2^32 + base feature id).
 */
#include "mitab.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <memory>

TABSeamless::TABSeamless()
{
    m_nCurFeatureId = -1;
}

TABSeamless::~TABSeamless()
{
    TABSeamless::Close();
}

VIntBig TABSeamless::EncodeFeatureId(int nTableId, int nBaseFeatureId)
{
    if (nTableId == -1 || nBaseFeatureId == -1)
        return -1;
    return (static_cast<VIntBig>(nTableId) << 32) +
           static_cast<VIntBig>(static_cast<uint32_t>(nBaseFeatureId));
}

int TABSeamless::ExtractBaseTableId(VIntBig nEncodedFeatureId)
{
    if (nEncodedFeatureId == -1)
        return -1;
    return static_cast<int>(static_cast<uint64_t>(nEncodedFeatureId) >> 32);
}

int TABSeamless::ExtractBaseFeatureId(VIntBig nEncodedFeatureId)
{
    if (nEncodedFeatureId == -1)
        return -1;
    return static_cast<int>(static_cast<uint64_t>(nEncodedFeatureId) &
                            0xffffffffU);
}

/************************************************************************/
/*                           Open and close                             */
/************************************************************************/

int TABSeamless::Open(const char *pszFname, TABAccess eAccess,
                      bool bTestOpenNoError, const char * /* pszCharset */)
{
    if (m_poIndexTable != nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Open() failed: object already contains an open file");
        return -1;
    }
    if (eAccess != TABRead)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Open() failed: access mode \"%d\" not supported",
                     static_cast<int>(eAccess));
        else
            QOXErrorReset();
        return -1;
    }
    return OpenForRead(pszFname, bTestOpenNoError);
}

int TABSeamless::OpenForRead(const char *pszFname, bool bTestOpenNoError)
{
    m_eAccessMode = TABRead;
    m_pszFname = QOXStrdup(pszFname);
    TABFixExtensionCase(m_pszFname);

    char **papszLines = TABReadAllLines(m_pszFname);
    if (papszLines == nullptr)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess, "Failed opening %s.",
                     m_pszFname);
        Close();
        return -1;
    }
    bool bSeamless = false;
    for (int i = 0; !bSeamless && papszLines[i] != nullptr; i++)
    {
        const char *pszLine = papszLines[i];
        while (*pszLine == ' ' || *pszLine == '\t')
            pszLine++;
        if (STARTS_WITH_CI(pszLine, "\"\\IsSeamless\" = \"TRUE\""))
            bSeamless = true;
    }
    QSLDestroy(papszLines);
    if (!bSeamless)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "%s does not appear to be a Seamless TAB File.  This "
                     "type of .TAB file cannot be read by this library.",
                     m_pszFname);
        else
            QOXErrorReset();
        Close();
        return -1;
    }

    m_osPath = m_pszFname;
    const size_t nSep = m_osPath.find_last_of("/\\");
    m_osPath = nSep == std::string::npos ? std::string()
                                         : m_osPath.substr(0, nSep + 1);

    m_poIndexTable = new TABFile();
    if (m_poIndexTable->Open(m_pszFname, TABRead, bTestOpenNoError, 512,
                             nullptr) != 0)
    {
        if (bTestOpenNoError)
            QOXErrorReset();
        Close();
        return -1;
    }
    ZEKFeatureDefn *poIndexDefn = m_poIndexTable->GetLayerDefn();
    m_nTableNameField =
        poIndexDefn ? poIndexDefn->GetFieldIndex("Table") : -1;
    if (m_nTableNameField == -1)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Open Failed: Field 'Table' not found in Seamless "
                     "Dataset '%s'.  This is type of file not currently "
                     "supported.",
                     m_pszFname);
        Close();
        return -1;
    }

    m_poIndexTable->ResetReading();
    if (OpenNextBaseTable(bTestOpenNoError) != 0 ||
        m_poCurBaseTable == nullptr)
    {
        // Without a first base table there is no schema to give.
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Open Failed: Seamless Dataset '%s' names no readable "
                     "base table.",
                     m_pszFname);
        Close();
        return -1;
    }
    m_poFeatureDefnRef = m_poCurBaseTable->GetLayerDefn();
    m_poFeatureDefnRef->Reference();
    SetDescription(m_poFeatureDefnRef->GetName());
    m_nCurFeatureId = -1;
    return 0;
}

int TABSeamless::Close()
{
    if (m_poIndexTable != nullptr)
    {
        m_poIndexTable->Close();
        delete m_poIndexTable;
        m_poIndexTable = nullptr;
    }
    if (m_poCurBaseTable != nullptr)
    {
        m_poCurBaseTable->Close();
        delete m_poCurBaseTable;
        m_poCurBaseTable = nullptr;
    }
    if (m_poFeatureDefnRef != nullptr)
    {
        m_poFeatureDefnRef->Release();
        m_poFeatureDefnRef = nullptr;
    }
    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    m_nCurFeatureId = -1;
    m_nCurBaseTableId = -1;
    m_nTableNameField = -1;
    m_bEOF = false;
    VUQFree(m_pszFname);
    m_pszFname = nullptr;
    m_osPath.clear();
    return 0;
}

/************************************************************************/
/*                            Base tables                               */
/************************************************************************/

int TABSeamless::OpenBaseTable(TABFeature *poIndexFeature,
                               bool bTestOpenNoError)
{
    const int nTableId = static_cast<int>(poIndexFeature->GetFID());
    if (nTableId == m_nCurBaseTableId && m_poCurBaseTable != nullptr)
    {
        m_poCurBaseTable->ResetReading();
        return 0;
    }

    if (m_poCurBaseTable != nullptr)
    {
        m_poCurBaseTable->Close();
        delete m_poCurBaseTable;
        m_poCurBaseTable = nullptr;
    }
    m_nCurBaseTableId = -1;
    m_bEOF = false;

    std::string osName =
        m_osPath + poIndexFeature->GetFieldAsString(m_nTableNameField);
    TABFixExtensionCase(osName);
    auto poTable = std::make_unique<TABFile>();
    if (poTable->Open(osName.c_str(), TABRead, bTestOpenNoError, 512,
                      nullptr) != 0)
    {
        if (bTestOpenNoError)
            QOXErrorReset();
        return -1;
    }
    m_poCurBaseTable = poTable.release();
    if (m_poSpatialFilter != nullptr)
        m_poCurBaseTable->SetSpatialFilter(m_poSpatialFilter);
    m_nCurBaseTableId = nTableId;
    return 0;
}

int TABSeamless::OpenBaseTable(int nTableId, bool bTestOpenNoError)
{
    if (nTableId == -1)
    {
        m_poIndexTable->ResetReading();
        return OpenNextBaseTable(bTestOpenNoError);
    }
    if (nTableId == m_nCurBaseTableId && m_poCurBaseTable != nullptr)
        return 0;
    TABFeature *poIndexFeature = m_poIndexTable->GetFeatureRef(nTableId);
    if (poIndexFeature == nullptr)
        return -1;
    return OpenBaseTable(poIndexFeature, bTestOpenNoError);
}

int TABSeamless::OpenNextBaseTable(bool bTestOpenNoError)
{
    std::unique_ptr<ZEKFeature> poIndexFeature(
        m_poIndexTable->GetNextFeature());
    if (poIndexFeature == nullptr)
    {
        m_bEOF = true;
        return 0;
    }
    return OpenBaseTable(static_cast<TABFeature *>(poIndexFeature.get()),
                         bTestOpenNoError);
}

/************************************************************************/
/*                               Reading                                */
/************************************************************************/

void TABSeamless::ResetReading()
{
    if (m_poIndexTable != nullptr)
    {
        m_poIndexTable->ResetReading();
        if (OpenNextBaseTable(false) != 0 && m_poCurBaseTable != nullptr)
        {
            delete m_poCurBaseTable;
            m_poCurBaseTable = nullptr;
            m_nCurBaseTableId = -1;
        }
    }
    m_nCurFeatureId = -1;
}

VIntBig TABSeamless::GetNextFeatureId(VIntBig nPrevId)
{
    if (m_poIndexTable == nullptr || m_poCurBaseTable == nullptr)
        return -1;

    // Ids are never 0 or negative but -1, so any of those starts the walk.
    if (nPrevId <= 0 || ExtractBaseTableId(nPrevId) == -1)
    {
        m_poIndexTable->ResetReading();
        if (OpenNextBaseTable(false) != 0 || m_poCurBaseTable == nullptr)
            return -1;
        nPrevId = -1;
    }
    else if (ExtractBaseTableId(nPrevId) != m_nCurBaseTableId)
    {
        if (OpenBaseTable(ExtractBaseTableId(nPrevId), false) != 0)
            return -1;
    }

    int nId = m_poCurBaseTable->GetNextFeatureId(
        nPrevId == -1 ? -1 : ExtractBaseFeatureId(nPrevId));
    while (nId == -1)
    {
        if (OpenNextBaseTable(false) != 0 || m_bEOF ||
            m_poCurBaseTable == nullptr)
            return -1;
        nId = m_poCurBaseTable->GetNextFeatureId(-1);
    }
    return EncodeFeatureId(m_nCurBaseTableId, nId);
}

TABFeature *TABSeamless::GetFeatureRef(VIntBig nFeatureId)
{
    if (m_poIndexTable == nullptr)
        return nullptr;
    if (nFeatureId == m_nCurFeatureId && m_poCurFeature != nullptr)
        return m_poCurFeature;

    const int nTableId = ExtractBaseTableId(nFeatureId);
    if (nTableId != m_nCurBaseTableId || m_poCurBaseTable == nullptr)
    {
        if (OpenBaseTable(nTableId, false) != 0)
            return nullptr;
    }
    if (m_poCurBaseTable == nullptr)
        return nullptr;

    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    m_nCurFeatureId = -1;

    const int nBaseId = ExtractBaseFeatureId(nFeatureId);
    if (nBaseId <= 0)
        return nullptr;
    std::unique_ptr<ZEKFeature> poSrc(m_poCurBaseTable->GetFeature(nBaseId));
    if (poSrc == nullptr)
        return nullptr;

    auto poFeature = std::make_unique<TABFeature>(m_poFeatureDefnRef);
    poFeature->SetFrom(poSrc.get());
    poFeature->SetFID(nFeatureId);
    m_poCurFeature = poFeature.release();
    m_nCurFeatureId = nFeatureId;
    return m_poCurFeature;
}

void TABSeamless::SetSpatialFilter(ZEKGeometry *poGeom)
{
    IMapInfoFile::SetSpatialFilter(poGeom);
    if (m_poIndexTable != nullptr)
        m_poIndexTable->SetSpatialFilter(poGeom);
    if (m_poCurBaseTable != nullptr)
        m_poCurBaseTable->SetSpatialFilter(poGeom);
}

/************************************************************************/
/*                              Accessors                               */
/************************************************************************/

const char *TABSeamless::GetTableName()
{
    return m_poFeatureDefnRef ? m_poFeatureDefnRef->GetName() : "";
}

TABNativeType TABSeamless::GetNativeFieldType(int nFieldId)
{
    return m_poCurBaseTable ? m_poCurBaseTable->GetNativeFieldType(nFieldId)
                            : TABFUnknown;
}

bool TABSeamless::IsFieldIndexed(int nFieldId)
{
    return m_poCurBaseTable ? m_poCurBaseTable->IsFieldIndexed(nFieldId)
                            : false;
}

int TABSeamless::GetBounds(double &dXMin, double &dYMin, double &dXMax,
                           double &dYMax, bool bForce)
{
    if (m_poIndexTable == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetBounds() can be called only after dataset has been "
                 "opened.");
        return -1;
    }
    return m_poIndexTable->GetBounds(dXMin, dYMin, dXMax, dYMax, bForce);
}

ZEKErrorCode TABSeamless::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    if (m_poIndexTable == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetExtent() can be called only after dataset has been "
                 "opened.");
        return ZEKERR_FAILURE;
    }
    return m_poIndexTable->GetExtent(psExtent, bForce);
}

ZEKSpatialReference *TABSeamless::GetSpatialRef()
{
    if (m_poIndexTable == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "GetSpatialRef() failed: file has not been opened yet.");
        return nullptr;
    }
    return m_poIndexTable->GetSpatialRef();
}

int TABSeamless::GetProjInfo(TABProjInfo *poPI)
{
    return m_poIndexTable ? m_poIndexTable->GetProjInfo(poPI) : -1;
}

VIntBig TABSeamless::GetFeatureCount(int bForce)
{
    return ZEKLayer::GetFeatureCount(bForce);
}

int TABSeamless::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "RandomRead") || EQUAL(pszCap, "FastGetExtent"))
        return TRUE;
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return NeedsRecoding();
    return FALSE;
}
