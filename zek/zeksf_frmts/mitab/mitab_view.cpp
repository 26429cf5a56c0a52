/*
 * mitab_view.cpp: two-table views: a ".tab" file naming a main and a
 * related native table joined on one field, read as one layer and written
 * as two new tables joined through "MI_Refnum".
 */
#include "mitab.h"
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <climits>
#include <cstring>
#include <memory>

/************************************************************************/
/*                             TABRelation                              */
/************************************************************************/

TABRelation::~TABRelation()
{
    Reset();
}

void TABRelation::Reset()
{
    m_poMainTable = nullptr;
    m_poRelTable = nullptr;
    m_osMainFieldName.clear();
    m_osRelFieldName.clear();
    m_nMainFieldNo = -1;
    m_nRelFieldNo = -1;
    m_poRelINDFileRef = nullptr;
    m_nRelFieldIndexNo = -1;
    m_nUniqueRecordNo = 0;
    m_anMainTableFieldMap.clear();
    m_anRelTableFieldMap.clear();
    if (m_poDefn != nullptr)
    {
        m_poDefn->Release();
        m_poDefn = nullptr;
    }
}

int TABRelation::Bind(const char *pszViewName, TABFile *poMainTable,
                      TABFile *poRelTable, const char *pszMainFieldName,
                      const char *pszRelFieldName,
                      char **papszSelectedFields)
{
    if (poMainTable == nullptr || poRelTable == nullptr)
        return -1;
    Reset();
    m_poMainTable = poMainTable;
    m_poRelTable = poRelTable;

    ZEKFeatureDefn *poMainDefn = m_poMainTable->GetLayerDefn();
    ZEKFeatureDefn *poRelDefn = m_poRelTable->GetLayerDefn();

    if (pszMainFieldName != nullptr)
    {
        m_osMainFieldName = pszMainFieldName;
        m_nMainFieldNo = poMainDefn->GetFieldIndex(pszMainFieldName);
    }
    if (pszRelFieldName != nullptr)
    {
        m_osRelFieldName = pszRelFieldName;
        m_nRelFieldNo = poRelDefn->GetFieldIndex(pszRelFieldName);
        m_nRelFieldIndexNo = m_poRelTable->IndexNumberOfField(m_nRelFieldNo);
        m_poRelINDFileRef = m_poRelTable->GetIndexFile();
        if (m_nRelFieldIndexNo > 0 && m_poRelINDFileRef == nullptr)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Field %s is indexed but the .IND file is missing.",
                     pszRelFieldName);
            return -1;
        }
    }

    m_anMainTableFieldMap.assign(poMainDefn->GetFieldCount(), -1);
    m_anRelTableFieldMap.assign(poRelDefn->GetFieldCount(), -1);

    QOXStringList aosSelected;
    if (papszSelectedFields != nullptr && papszSelectedFields[0] != nullptr &&
        papszSelectedFields[1] == nullptr &&
        EQUAL(papszSelectedFields[0], "*"))
    {
        for (int i = 0; i < poMainDefn->GetFieldCount(); i++)
            aosSelected.AddString(poMainDefn->GetFieldDefn(i)->GetNameRef());
        for (int i = 0; i < poRelDefn->GetFieldCount(); i++)
        {
            const char *pszName = poRelDefn->GetFieldDefn(i)->GetNameRef();
            if (aosSelected.FindString(pszName) < 0)
                aosSelected.AddString(pszName);
        }
    }
    else
    {
        for (int i = 0; papszSelectedFields && papszSelectedFields[i]; i++)
            aosSelected.AddString(papszSelectedFields[i]);
    }

    m_poDefn = new ZEKFeatureDefn(pszViewName);
    m_poDefn->Reference();
    for (int i = 0; i < aosSelected.size(); i++)
    {
        const char *pszName = aosSelected[i];
        int iField = poMainDefn->GetFieldIndex(pszName);
        if (iField >= 0)
        {
            m_poDefn->AddFieldDefn(poMainDefn->GetFieldDefn(iField));
            m_anMainTableFieldMap[iField] = m_poDefn->GetFieldCount() - 1;
            continue;
        }
        iField = poRelDefn->GetFieldIndex(pszName);
        if (iField >= 0)
        {
            m_poDefn->AddFieldDefn(poRelDefn->GetFieldDefn(iField));
            m_anRelTableFieldMap[iField] = m_poDefn->GetFieldCount() - 1;
            continue;
        }
        QOXError(QE_Warning, QOXE_BadArgument,
                 "Selected Field %s not found in source tables %s and %s",
                 pszName, m_poMainTable->GetTableName(),
                 m_poRelTable->GetTableName());
    }
    return 0;
}

int TABRelation::SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn)
{
    if (m_poDefn != nullptr && m_poDefn->GetFieldCount() > 0)
        return -1;
    poFeatureDefn->Reference();
    if (m_poDefn != nullptr)
        m_poDefn->Release();
    m_poDefn = poFeatureDefn;
    return 0;
}

const uint8_t *TABRelation::BuildJoinKey(TABFeature *poFeature, int nFieldNo,
                                         TABNativeType eType, int nIndexNo)
{
    if (m_poRelINDFileRef == nullptr)
        return nullptr;
    switch (eType)
    {
        case TABFChar:
            return m_poRelINDFileRef->BuildKey(
                nIndexNo, poFeature->GetFieldAsString(nFieldNo));
        case TABFDecimal:
        case TABFFloat:
            return m_poRelINDFileRef->BuildKey(
                nIndexNo, poFeature->GetFieldAsDouble(nFieldNo));
        case TABFDateTime:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "TABRelation on field of type DateTime not supported "
                     "yet.");
            return nullptr;
        default:
            return m_poRelINDFileRef->BuildKey(
                nIndexNo,
                static_cast<int32_t>(poFeature->GetFieldAsInteger(nFieldNo)));
    }
}

TABFeature *TABRelation::BuildViewFeature(int nFeatureId)
{
    if (m_poMainTable == nullptr || m_poRelTable == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "GetFeatureRef() failed: object not initialized yet!");
        return nullptr;
    }

    TABFeature *poMainFeature = m_poMainTable->GetFeatureRef(nFeatureId);
    if (poMainFeature == nullptr)
        return nullptr;

    std::unique_ptr<TABFeature> poView(poMainFeature->CopyFeature(m_poDefn));
    poView->SetFID(nFeatureId);
    if (poMainFeature->GetFeatureKind() == TABKindNone)
        poView->SetGeometryDirectly(nullptr);

    TABFeature *poRelFeature = nullptr;
    if (m_poRelINDFileRef != nullptr && m_nMainFieldNo >= 0)
    {
        const uint8_t *pabyKey = BuildJoinKey(
            poMainFeature, m_nMainFieldNo,
            m_poMainTable->GetNativeFieldType(m_nMainFieldNo),
            m_nRelFieldIndexNo);
        if (pabyKey != nullptr)
        {
            const int32_t nRecordNo =
                m_poRelINDFileRef->FindFirst(m_nRelFieldIndexNo, pabyKey);
            if (nRecordNo >= 1)
                poRelFeature = m_poRelTable->GetFeatureRef(nRecordNo);
        }
    }

    for (size_t i = 0; i < m_anMainTableFieldMap.size(); i++)
    {
        if (m_anMainTableFieldMap[i] != -1)
            poView->SetField(m_anMainTableFieldMap[i],
                             poMainFeature->GetRawFieldRef(static_cast<int>(i)));
    }
    if (poRelFeature != nullptr)
    {
        for (size_t i = 0; i < m_anRelTableFieldMap.size(); i++)
        {
            if (m_anRelTableFieldMap[i] != -1)
                poView->SetField(
                    m_anRelTableFieldMap[i],
                    poRelFeature->GetRawFieldRef(static_cast<int>(i)));
        }
    }
    return poView.release();
}

int TABRelation::AddTableField(TABFile *poTable, std::vector<int> &anMap,
                               const char *pszName, TABNativeType eType,
                               int nWidth, int nPrecision, bool bIndexed,
                               bool bUnique, int bApproxOK)
{
    if (poTable->AddFieldNative(pszName, eType, nWidth, nPrecision, bIndexed,
                                bUnique, bApproxOK) != 0)
        return -1;
    ZEKFeatureDefn *poTableDefn = poTable->GetLayerDefn();
    const int iNew = poTableDefn->GetFieldCount() - 1;
    m_poDefn->AddFieldDefn(poTableDefn->GetFieldDefn(iNew));
    anMap.push_back(m_poDefn->GetFieldCount() - 1);
    return 0;
}

int TABRelation::AddFieldNative(const char *pszName, TABNativeType eType,
                                int nWidth, int nPrecision, bool bIndexed,
                                bool bUnique, int bApproxOK)
{
    if (m_poMainTable == nullptr || m_poRelTable == nullptr ||
        m_poDefn == nullptr)
        return -1;
    if (bUnique)
    {
        if (AddTableField(m_poRelTable, m_anRelTableFieldMap, pszName, eType,
                          nWidth, nPrecision, bIndexed, bUnique,
                          bApproxOK) != 0)
            return -1;
        // The related table's first field is its lookup key.
        if (m_poRelTable->GetLayerDefn()->GetFieldCount() == 1 &&
            m_poRelTable->SetFieldIndexed(0) != 0)
            return -1;
        return 0;
    }
    return AddTableField(m_poMainTable, m_anMainTableFieldMap, pszName, eType,
                         nWidth, nPrecision, bIndexed, bUnique, bApproxOK);
}

int TABRelation::CreateJoinFields()
{
    if (m_poMainTable == nullptr || m_poRelTable == nullptr ||
        m_poDefn == nullptr)
        return -1;

    std::string osName = "MI_Refnum";
    for (int i = 1; m_poDefn->GetFieldIndex(osName.c_str()) >= 0; i++)
        osName = QOXSPrintf("MI_Refnum_%d", i);

    if (m_poMainTable->AddFieldNative(osName.c_str(), TABFInteger, 0, 0,
                                      false, false) != 0 ||
        m_poRelTable->AddFieldNative(osName.c_str(), TABFInteger, 0, 0,
                                     false, false) != 0)
        return -1;

    m_nMainFieldNo = m_poMainTable->GetLayerDefn()->GetFieldCount() - 1;
    m_nRelFieldNo = m_poRelTable->GetLayerDefn()->GetFieldCount() - 1;
    m_osMainFieldName =
        m_poMainTable->GetLayerDefn()->GetFieldDefn(m_nMainFieldNo)->GetNameRef();
    m_osRelFieldName =
        m_poRelTable->GetLayerDefn()->GetFieldDefn(m_nRelFieldNo)->GetNameRef();

    if (m_poMainTable->SetFieldIndexed(m_nMainFieldNo) != 0 ||
        m_poRelTable->SetFieldIndexed(m_nRelFieldNo) != 0)
        return -1;
    m_nRelFieldIndexNo = m_poRelTable->IndexNumberOfField(m_nRelFieldNo);
    m_poRelINDFileRef = m_poRelTable->GetIndexFile();
    if (m_nRelFieldIndexNo <= 0 || m_poRelINDFileRef == nullptr)
        return -1;

    m_anMainTableFieldMap.push_back(-1);
    m_anRelTableFieldMap.push_back(-1);

    if (m_poRelTable->IndexNumberOfField(0) <= 0 &&
        m_poRelTable->SetFieldIndexed(0) != 0)
        return -1;
    return 0;
}

int TABRelation::WriteFeature(TABFeature *poFeature, int nFeatureId)
{
    if (nFeatureId != -1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "WriteFeature(): random access not implemented yet.");
        return -1;
    }
    if (m_poMainTable == nullptr || m_poRelTable == nullptr)
        return -1;

    std::unique_ptr<TABFeature> poMainFeature(
        poFeature->CopyFeature(m_poMainTable->GetLayerDefn()));
    if (poFeature->GetFeatureKind() == TABKindNone)
        poMainFeature->SetGeometryDirectly(nullptr);
    for (size_t i = 0; i < m_anMainTableFieldMap.size(); i++)
    {
        if (m_anMainTableFieldMap[i] != -1)
            poMainFeature->SetField(
                static_cast<int>(i),
                poFeature->GetRawFieldRef(m_anMainTableFieldMap[i]));
    }

    int nRecordNo = 0;
    const int nRelIndexNo0 = m_poRelTable->IndexNumberOfField(0);
    if (!m_anMainTableFieldMap.empty() && m_anMainTableFieldMap[0] != -1 &&
        nRelIndexNo0 > 0)
    {
        const uint8_t *pabyKey = BuildJoinKey(
            poFeature, 0, m_poRelTable->GetNativeFieldType(0), nRelIndexNo0);
        if (pabyKey != nullptr)
            nRecordNo = m_poRelINDFileRef->FindFirst(nRelIndexNo0, pabyKey);
        if (nRecordNo == -1)
            return -1;
    }

    if (nRecordNo == 0)
    {
        TABFeature oRelFeature(m_poRelTable->GetLayerDefn());
        for (size_t i = 0; i < m_anRelTableFieldMap.size(); i++)
        {
            if (m_anRelTableFieldMap[i] != -1)
                oRelFeature.SetField(
                    static_cast<int>(i),
                    poFeature->GetRawFieldRef(m_anRelTableFieldMap[i]));
        }
        nRecordNo = ++m_nUniqueRecordNo;
        oRelFeature.SetField(m_nRelFieldNo, nRecordNo);
        if (m_poRelTable->CreateFeature(&oRelFeature) != ZEKERR_NONE)
            return -1;
    }

    poMainFeature->SetField(m_nMainFieldNo, nRecordNo);
    if (m_poMainTable->CreateFeature(poMainFeature.get()) != ZEKERR_NONE)
        return -1;
    return static_cast<int>(poMainFeature->GetFID());
}

/************************************************************************/
/*                               TABView                                */
/************************************************************************/

TABView::TABView() = default;

TABView::~TABView()
{
    TABView::Close();
}

int TABView::Open(const char *pszFname, TABAccess eAccess,
                  bool bTestOpenNoError, const char *pszCharset)
{
    if (!m_apoTABFiles.empty())
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Open() failed: object already contains an open file");
        return -1;
    }
    if (eAccess == TABRead)
    {
        m_eAccessMode = TABRead;
        return OpenForRead(pszFname, bTestOpenNoError);
    }
    if (eAccess == TABWrite)
    {
        m_eAccessMode = TABWrite;
        if (pszCharset != nullptr)
            SetCharset(pszCharset);
        return OpenForWrite(pszFname);
    }
    QOXError(QE_Failure, QOXE_Unsupported,
             "Open() failed: access mode \"%d\" not supported",
             static_cast<int>(eAccess));
    return -1;
}

int TABView::OpenForRead(const char *pszFname, bool bTestOpenNoError)
{
    m_pszFname = QOXStrdup(pszFname);
    TABFixExtensionCase(m_pszFname);

    m_papszTABFile = TABReadAllLines(m_pszFname);
    if (m_papszTABFile == nullptr)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_FileAccess, "Failed opening %s.",
                     m_pszFname);
        Close();
        return -1;
    }

    bool bCreateViewFound = false;
    for (int i = 0; !bCreateViewFound && m_papszTABFile[i] != nullptr; i++)
    {
        const char *pszLine = m_papszTABFile[i];
        while (*pszLine == ' ' || *pszLine == '\t')
            pszLine++;
        if (STARTS_WITH_CI(pszLine, "create view"))
            bCreateViewFound = true;
    }
    if (!bCreateViewFound)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "%s contains no table view definition.  This type of "
                     ".TAB file cannot be read by this library.",
                     m_pszFname);
        else
            QOXErrorReset();
        Close();
        return -1;
    }

    std::string osPath(m_pszFname);
    const size_t nSep = osPath.find_last_of("/\\");
    osPath = nSep == std::string::npos ? std::string()
                                       : osPath.substr(0, nSep + 1);
    if (ParseTABFile(osPath.c_str(), bTestOpenNoError) != 0)
    {
        Close();
        return -1;
    }

    const int nTables = static_cast<int>(m_aosTABFnames.size());
    if (nTables != 2)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Open Failed: Dataset %s defines a view on %d tables. "
                     "This is not currently supported.",
                     m_pszFname, nTables);
        Close();
        return -1;
    }

    for (int i = 0; i < nTables; i++)
    {
        auto poTable = std::make_unique<TABFile>();
        if (poTable->Open(m_aosTABFnames[i].c_str(), TABRead, bTestOpenNoError,
                          512, nullptr) != 0)
        {
            if (bTestOpenNoError)
                QOXErrorReset();
            Close();
            return -1;
        }
        m_apoTABFiles.push_back(poTable.release());
    }
    m_nMainTableIndex = 0;

    char *pszViewName = TABFileBaseName(m_pszFname);
    m_poRelation = new TABRelation();
    const int nStatus = m_poRelation->Bind(
        pszViewName, m_apoTABFiles[0], m_apoTABFiles[1],
        m_papszWhereClause[4], m_papszWhereClause[2], m_papszFieldNames);
    VUQFree(pszViewName);
    if (nStatus != 0)
    {
        Close();
        return -1;
    }
    SetDescription(GetTableName());
    m_nCurFeatureId = 0;
    return 0;
}

int TABView::ParseTABFile(const char *pszDatasetPath, bool bTestOpenNoError)
{
    if (m_eAccessMode != TABRead)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "ParseTABFile() can be used only with Read access.");
        return -1;
    }

    bool bInsideTableDef = false;
    for (int iLine = 0; m_papszTABFile[iLine] != nullptr; iLine++)
    {
        const char *pszLine = m_papszTABFile[iLine];
        char **papszTok =
            QSLTokenizeStringComplex(pszLine, " \t(),;", TRUE, FALSE);
        const int nTok = QSLCount(papszTok);
        if (nTok < 2)
        {
            QSLDestroy(papszTok);
            continue;
        }

        if (EQUAL(papszTok[0], "!version"))
        {
            m_osVersion = papszTok[1];
        }
        else if (EQUAL(papszTok[0], "!charset"))
        {
            SetCharset(papszTok[1]);
        }
        else if (EQUAL(papszTok[0], "open") && nTok >= 3 &&
                 EQUAL(papszTok[1], "table"))
        {
            std::string osName(papszTok[2]);
            if (osName.size() > 4 &&
                EQUAL(osName.c_str() + osName.size() - 4, ".tab"))
                osName.resize(osName.size() - 4);
            std::string osTable =
                std::string(pszDatasetPath) + osName + ".tab";
            TABFixExtensionCase(osTable);
            m_aosTABFnames.push_back(osTable);
        }
        else if (EQUAL(papszTok[0], "create") && EQUAL(papszTok[1], "view"))
        {
            bInsideTableDef = true;
        }
        else if (bInsideTableDef && EQUAL(papszTok[0], "Select"))
        {
            QSLDestroy(m_papszFieldNames);
            m_papszFieldNames = QSLDuplicate(papszTok + 1);
        }
        else if (bInsideTableDef && EQUAL(papszTok[0], "where"))
        {
            QSLDestroy(m_papszWhereClause);
            m_papszWhereClause =
                QSLTokenizeStringComplex(pszLine, " \t(),;=.", TRUE, FALSE);
            if (QSLCount(m_papszWhereClause) != 5)
            {
                if (!bTestOpenNoError)
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "WHERE clause in %s is not in a supported "
                             "format: \"%s\"",
                             m_pszFname, pszLine);
                QSLDestroy(papszTok);
                return -1;
            }
        }
        QSLDestroy(papszTok);
    }

    if (m_papszFieldNames == nullptr)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "%s: header contains no table field definition.  This "
                     "type of .TAB file cannot be read by this library.",
                     m_pszFname);
        return -1;
    }
    if (m_papszWhereClause == nullptr)
    {
        if (!bTestOpenNoError)
            QOXError(QE_Failure, QOXE_Unsupported,
                     "%s: WHERE clause not found or missing in header.  "
                     "This type of .TAB file cannot be read by this "
                     "library.",
                     m_pszFname);
        return -1;
    }
    return 0;
}

int TABView::OpenForWrite(const char *pszFname)
{
    m_pszFname = QOXStrdup(pszFname);
    std::string osPath(m_pszFname);
    const size_t nSep = osPath.find_last_of("/\\");
    osPath = nSep == std::string::npos ? std::string()
                                       : osPath.substr(0, nSep + 1);
    char *pszBase = TABFileBaseName(m_pszFname);
    const std::string osBase(pszBase);
    VUQFree(pszBase);

    for (int i = 1; i <= 2; i++)
    {
        const std::string osTable =
            QOXSPrintf("%s%s%d.tab", osPath.c_str(), osBase.c_str(), i);
        m_aosTABFnames.push_back(osTable);
        auto poTable = std::make_unique<TABFile>();
        if (poTable->Open(osTable.c_str(), TABWrite, false, 512,
                          GetCharset()) != 0)
        {
            Close();
            return -1;
        }
        m_apoTABFiles.push_back(poTable.release());
    }
    m_nMainTableIndex = 0;

    m_poRelation = new TABRelation();
    if (m_poRelation->Bind(osBase.c_str(), m_apoTABFiles[0], m_apoTABFiles[1],
                           nullptr, nullptr, nullptr) != 0)
    {
        Close();
        return -1;
    }
    SetDescription(osBase.c_str());
    return 0;
}

int TABView::WriteTABFile()
{
    ZEKFeatureDefn *poDefn = m_poRelation->GetFeatureDefn();
    char *pszMain = TABFileBaseName(m_aosTABFnames[0].c_str());
    char *pszRel = TABFileBaseName(m_aosTABFnames[1].c_str());
    char *pszView = TABFileBaseName(m_pszFname);

    int nStatus = 0;
    VUQLFILE *fp = VUQFOpenL(m_pszFname, "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Failed to create file `%s'",
                 m_pszFname);
        nStatus = -1;
    }
    else
    {
        VUQFPrintfL(fp, "!Table\n");
        VUQFPrintfL(fp, "!Version 100\n");
        VUQFPrintfL(fp, "Open Table \"%s\" Hide\n", pszMain);
        VUQFPrintfL(fp, "Open Table \"%s\" Hide\n", pszRel);
        VUQFPrintfL(fp, "\n");
        VUQFPrintfL(fp, "Create View %s As\n", pszView);
        VUQFPrintfL(fp, "Select ");
        for (int i = 0; i < poDefn->GetFieldCount(); i++)
            VUQFPrintfL(fp, i == 0 ? "%s" : ",%s",
                        poDefn->GetFieldDefn(i)->GetNameRef());
        VUQFPrintfL(fp, "\n");
        VUQFPrintfL(fp, "From %s, %s\n", pszRel, pszMain);
        VUQFPrintfL(fp, "Where %s.%s=%s.%s\n", pszRel,
                    m_poRelation->GetRelFieldName(), pszMain,
                    m_poRelation->GetMainFieldName());
        if (VUQFCloseL(fp) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed to create file `%s'", m_pszFname);
            nStatus = -1;
        }
    }
    VUQFree(pszMain);
    VUQFree(pszRel);
    VUQFree(pszView);
    return nStatus;
}

int TABView::Close()
{
    if (m_eAccessMode == TABWrite && m_poRelation != nullptr &&
        m_pszFname != nullptr)
        WriteTABFile();

    for (TABFile *poTable : m_apoTABFiles)
    {
        poTable->Close();
        delete poTable;
    }
    m_apoTABFiles.clear();

    if (m_eAccessMode == TABWrite && m_pszFname != nullptr &&
        strlen(m_pszFname) > 4)
    {
        // The related table of a written view keeps only its attributes.
        const std::string osStem(m_pszFname, strlen(m_pszFname) - 4);
        for (const char *pszExt : {"2.map", "2.id"})
        {
            std::string osFile = osStem + pszExt;
            TABFixExtensionCase(osFile);
            VUQUnlink(osFile.c_str());
        }
    }

    delete m_poCurFeature;
    m_poCurFeature = nullptr;
    m_nCurFeatureId = 0;
    delete m_poRelation;
    m_poRelation = nullptr;
    QSLDestroy(m_papszTABFile);
    m_papszTABFile = nullptr;
    QSLDestroy(m_papszFieldNames);
    m_papszFieldNames = nullptr;
    QSLDestroy(m_papszWhereClause);
    m_papszWhereClause = nullptr;
    m_aosTABFnames.clear();
    m_nMainTableIndex = -1;
    m_bRelFieldsCreated = false;
    VUQFree(m_pszFname);
    m_pszFname = nullptr;
    return 0;
}

/************************************************************************/
/*                           Reading and writing                        */
/************************************************************************/

void TABView::ResetReading()
{
    if (TABFile *poMain = MainTable())
        poMain->ResetReading();
    m_nCurFeatureId = 0;
}

VIntBig TABView::GetNextFeatureId(VIntBig nPrevId)
{
    TABFile *poMain = MainTable();
    return poMain ? poMain->GetNextFeatureId(nPrevId) : -1;
}

TABFeature *TABView::GetFeatureRef(VIntBig nFeatureId)
{
    if (m_poRelation == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "GetFeatureRef() failed: file is not opened!");
        return nullptr;
    }
    if (nFeatureId <= 0 || nFeatureId > INT_MAX)
        return nullptr;
    delete m_poCurFeature;
    m_poCurFeature =
        m_poRelation->BuildViewFeature(static_cast<int>(nFeatureId));
    m_nCurFeatureId = nFeatureId;
    if (m_poCurFeature != nullptr)
        m_poCurFeature->SetFID(nFeatureId);
    return m_poCurFeature;
}

ZEKErrorCode TABView::CreateFeature(TABFeature *poFeature)
{
    if (m_eAccessMode != TABWrite)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "CreateFeature() can be used only with Write access.");
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    if (m_poRelation == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "CreateFeature() failed: file is not opened!");
        return ZEKERR_FAILURE;
    }
    if (!m_bRelFieldsCreated)
    {
        if (m_poRelation->CreateJoinFields() != 0)
            return ZEKERR_FAILURE;
        m_bRelFieldsCreated = true;
    }
    const int nId = m_poRelation->WriteFeature(poFeature, -1);
    if (nId < 0)
        return ZEKERR_FAILURE;
    poFeature->SetFID(nId);
    return ZEKERR_NONE;
}

int TABView::AddFieldNative(const char *pszName, TABNativeType eType,
                            int nWidth, int nPrecision, bool bIndexed,
                            bool bUnique, int bApproxOK)
{
    if (m_poRelation == nullptr)
        return -1;
    return m_poRelation->AddFieldNative(pszName, eType, nWidth, nPrecision,
                                        bIndexed, bUnique, bApproxOK);
}

int TABView::SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn,
                            TABNativeType * /* paeNativeTypes */)
{
    if (m_poRelation == nullptr || poFeatureDefn == nullptr)
        return -1;
    return m_poRelation->SetFeatureDefn(poFeatureDefn);
}

/************************************************************************/
/*                              Accessors                               */
/************************************************************************/

ZEKFeatureDefn *TABView::GetLayerDefn()
{
    return m_poRelation ? m_poRelation->GetFeatureDefn() : nullptr;
}

const char *TABView::GetTableName()
{
    ZEKFeatureDefn *poDefn = GetLayerDefn();
    return poDefn ? poDefn->GetName() : "";
}

bool TABView::FindSourceField(int nViewField, int &iTable, int &iField)
{
    if (m_poRelation == nullptr || nViewField < 0)
        return false;
    const std::vector<int> *apMaps[2] = {&m_poRelation->GetMainFieldMap(),
                                         &m_poRelation->GetRelFieldMap()};
    for (int t = 0; t < 2; t++)
    {
        for (size_t i = 0; i < apMaps[t]->size(); i++)
        {
            if ((*apMaps[t])[i] == nViewField)
            {
                iTable = t;
                iField = static_cast<int>(i);
                return true;
            }
        }
    }
    return false;
}

TABNativeType TABView::GetNativeFieldType(int nFieldId)
{
    int iTable = 0, iField = 0;
    if (!FindSourceField(nFieldId, iTable, iField) ||
        iTable >= static_cast<int>(m_apoTABFiles.size()))
        return TABFUnknown;
    return m_apoTABFiles[iTable]->GetNativeFieldType(iField);
}

bool TABView::IsFieldIndexed(int nFieldId)
{
    int iTable = 0, iField = 0;
    if (!FindSourceField(nFieldId, iTable, iField) ||
        iTable >= static_cast<int>(m_apoTABFiles.size()))
        return false;
    return m_apoTABFiles[iTable]->IsFieldIndexed(iField);
}

bool TABView::IsFieldUnique(int nFieldId)
{
    int iTable = 0, iField = 0;
    return FindSourceField(nFieldId, iTable, iField) && iTable == 1;
}

int TABView::SetFieldIndexed(int nFieldId)
{
    int iTable = 0, iField = 0;
    if (!FindSourceField(nFieldId, iTable, iField) ||
        iTable >= static_cast<int>(m_apoTABFiles.size()))
        return -1;
    return m_apoTABFiles[iTable]->SetFieldIndexed(iField);
}

int TABView::SetCharset(const char *pszCharset)
{
    if (IMapInfoFile::SetCharset(pszCharset) != 0)
        return -1;
    for (TABFile *poTable : m_apoTABFiles)
        poTable->SetCharset(pszCharset);
    return 0;
}

int TABView::SetQuickSpatialIndexMode(bool bQuickSpatialIndexMode)
{
    if (m_eAccessMode != TABWrite || m_apoTABFiles.empty())
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetQuickSpatialIndexMode() failed: file not opened for "
                 "write access.");
        return -1;
    }
    for (TABFile *poTable : m_apoTABFiles)
    {
        if (poTable->SetQuickSpatialIndexMode(bQuickSpatialIndexMode) != 0)
            return -1;
    }
    return 0;
}

int TABView::GetBounds(double &dXMin, double &dYMin, double &dXMax,
                       double &dYMax, bool bForce)
{
    TABFile *poMain = MainTable();
    if (poMain == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetBounds() can be called only after dataset has been "
                 "opened.");
        return -1;
    }
    return poMain->GetBounds(dXMin, dYMin, dXMax, dYMax, bForce);
}

ZEKErrorCode TABView::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    TABFile *poMain = MainTable();
    if (poMain == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetExtent() can be called only after dataset has been "
                 "opened.");
        return ZEKERR_FAILURE;
    }
    return poMain->GetExtent(psExtent, bForce);
}

VIntBig TABView::GetFeatureCount(int bForce)
{
    TABFile *poMain = MainTable();
    if (poMain == nullptr)
        return 0;
    if (m_poSpatialFilter != nullptr || m_poAttrFilter != nullptr)
        return ZEKLayer::GetFeatureCount(bForce);
    return poMain->GetFeatureCount(bForce);
}

int TABView::GetFeatureCountByType(int &numPoints, int &numLines,
                                   int &numRegions, int &numTexts,
                                   bool bForce)
{
    TABFile *poMain = MainTable();
    if (poMain == nullptr)
        return -1;
    return poMain->GetFeatureCountByType(numPoints, numLines, numRegions,
                                         numTexts, bForce);
}

ZEKSpatialReference *TABView::GetSpatialRef()
{
    TABFile *poMain = MainTable();
    if (poMain == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "GetSpatialRef() failed: file has not been opened yet.");
        return nullptr;
    }
    return poMain->GetSpatialRef();
}

int TABView::SetBounds(double dXMin, double dYMin, double dXMax, double dYMax)
{
    TABFile *poMain = MainTable();
    if (poMain == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetBounds() failed: file has not been opened yet.");
        return -1;
    }
    return poMain->SetBounds(dXMin, dYMin, dXMax, dYMax);
}

int TABView::SetSpatialRef(ZEKSpatialReference *poSpatialRef)
{
    TABFile *poMain = MainTable();
    if (poMain == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "SetSpatialRef() failed: file has not been opened yet.");
        return -1;
    }
    return poMain->SetSpatialRef(poSpatialRef);
}

int TABView::GetProjInfo(TABProjInfo *poPI)
{
    TABFile *poMain = MainTable();
    return poMain ? poMain->GetProjInfo(poPI) : -1;
}

int TABView::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "RandomRead") || EQUAL(pszCap, "SequentialWrite") ||
        EQUAL(pszCap, "FastGetExtent"))
        return TRUE;
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poSpatialFilter == nullptr;
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return NeedsRecoding();
    return FALSE;
}
