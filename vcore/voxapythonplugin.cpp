/*
 * voxapythonplugin.cpp: the read-only dataset and layers around the Python
 * objects of a plug-in driver.
 *
 * Every request becomes an attribute lookup or a call on the Python object
 * under the interpreter lock; features arrive as dictionaries and become
 * features of the layer's definition, built once from the layer's field
 * descriptions. Where the Python object offers nothing, the generic layer
 * answers.
 */
#include "voxapythondriver_p.h"

#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <climits>
#include <cstring>

using namespace VOXAPy;

namespace
{

PyObject *PyNone()
{
    return VOXAPythonDriverNone();
}

/* Types of the runtime that feature values are told apart by. They are
 * built into the runtime, so the references are kept for good. */
struct PythonTypes
{
    PyObject *poInt = nullptr;
    PyObject *poFloat = nullptr;
    PyObject *poBytes = nullptr;
};

PythonTypes MakePythonTypes()
{
    PythonTypes sTypes;
    auto TypeOf = [](PyObject *poSample)
    {
        PyObject *poType = PyObject_Type(poSample);
        Py_DecRef(poSample);
        return poType;
    };
    sTypes.poInt = TypeOf(PyLong_FromLong(0));
    sTypes.poFloat = TypeOf(PyFloat_FromDouble(0.0));
    sTypes.poBytes = TypeOf(PyBytes_FromStringAndSize("", 0));
    return sTypes;
}

/* The caller holds the interpreter lock. */
const PythonTypes &GetPythonTypes()
{
    static const PythonTypes sTypes = MakePythonTypes();
    return sTypes;
}

bool IsInstance(PyObject *poObj, PyObject *poType)
{
    return poType != nullptr && PyObject_IsInstance(poObj, poType) > 0;
}

/* The text of a Python string; false, with the error reported, when it
 * has none. */
bool GetText(PyObject *poObj, std::string &osOut)
{
    osOut = PythonObjectToText(poObj, false);
    if (PyErr_Occurred())
    {
        QOXError(QE_Failure, QOXE_Generic, "%s",
                 FormatPythonException().c_str());
        return false;
    }
    return true;
}

/* New reference to a Python string, or to None for a null text. */
PyObject *TextOrNone(const char *pszText)
{
    if (pszText != nullptr)
    {
        PyObject *poText = PyUnicode_FromString(pszText);
        if (poText != nullptr)
            return poText;
        ReportPendingPythonError();
    }
    Py_IncRef(PyNone());
    return PyNone();
}

/* Sets an attribute, taking over the reference to the value. */
void SetAttr(PyObject *poObj, const char *pszName, PyObject *poValue)
{
    // A null value would delete the attribute.
    if (poValue == nullptr)
    {
        ReportPendingPythonError();
        return;
    }
    PyObject_SetAttrString(poObj, pszName, poValue);
    Py_DecRef(poValue);
    ReportPendingPythonError();
}

/* Calls with the given arguments, whose references the tuple takes over;
 * a new reference or null (error pending). */
PyObject *CallPython(PyObject *poFunc,
                     std::initializer_list<PyObject *> apoArgs)
{
    PyObject *poArgs = PyTuple_New(static_cast<Py_ssize_t>(apoArgs.size()));
    Py_ssize_t i = 0;
    for (PyObject *poArg : apoArgs)
        PyTuple_SetItem(poArgs, i++, poArg);
    PyObject *poRet = PyObject_Call(poFunc, poArgs, nullptr);
    Py_DecRef(poArgs);
    return poRet;
}

/* Calls an optional method by name and drops its result, reporting what it
 * raises. */
void CallOptionalNotification(PyObject *poObj, const char *pszMethod)
{
    if (!PyObject_HasAttrString(poObj, pszMethod))
        return;
    PyObject *poMethod = PyObject_GetAttrString(poObj, pszMethod);
    if (poMethod != nullptr)
    {
        PyObject *poRet = CallPython(poMethod, {});
        if (poRet)
            Py_DecRef(poRet);
        Py_DecRef(poMethod);
    }
    ReportPendingPythonError();
}

/* "metadata" of a dataset or layer object, as the list held for the
 * domain (null when there is none). */
char **GetPythonMetadata(PyObject *poObj, const char *pszDomain,
                         std::map<std::string, QOXStringList> &oMapMD)
{
    GIL_Holder oHolder(false);

    QOXStringList aosMD;
    if (PyObject_HasAttrString(poObj, "metadata"))
    {
        PyObject *poMetadata = PyObject_GetAttrString(poObj, "metadata");
        if (poMetadata != nullptr && PyCallable_Check(poMetadata))
        {
            PyObject *poDomain = TextOrNone(
                pszDomain != nullptr && pszDomain[0] != '\0' ? pszDomain
                                                             : nullptr);
            PyObject *poRet = CallPython(poMetadata, {poDomain});
            Py_DecRef(poMetadata);
            poMetadata = poRet;
        }
        if (ReportPendingPythonError())
        {
            if (poMetadata)
                Py_DecRef(poMetadata);
            poMetadata = nullptr;
        }
        if (poMetadata != nullptr && poMetadata != PyNone())
        {
            Py_ssize_t nPos = 0;
            PyObject *poKey = nullptr;
            PyObject *poValue = nullptr;
            while (PyDict_Next(poMetadata, &nPos, &poKey, &poValue))
            {
                std::string osKey;
                std::string osValue;
                if (!GetText(poKey, osKey) || !GetText(poValue, osValue))
                    break;
                aosMD.SetNameValue(osKey.c_str(), osValue.c_str());
            }
        }
        if (poMetadata)
            Py_DecRef(poMetadata);
    }

    QOXStringList &aosHeld = oMapMD[pszDomain ? pszDomain : ""];
    aosHeld = std::move(aosMD);
    return aosHeld.List();
}

/* Field type and subtype of a "type" text. */
bool FieldTypeFromText(const char *pszType, ZEKFieldType &eType,
                       ZEKFieldSubType &eSubType)
{
    static const struct
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
    } asTypes[] = {
        {"String", ZFTString, ZFSTNone},
        {"Integer", ZFTInteger, ZFSTNone},
        {"Integer32", ZFTInteger, ZFSTNone},
        {"Int32", ZFTInteger, ZFSTNone},
        {"Boolean", ZFTInteger, ZFSTBoolean},
        {"Integer16", ZFTInteger, ZFSTInt16},
        {"Int16", ZFTInteger, ZFSTInt16},
        {"Integer64", ZFTInteger64, ZFSTNone},
        {"Int64", ZFTInteger64, ZFSTNone},
        {"Real", ZFTReal, ZFSTNone},
        {"Float", ZFTReal, ZFSTFloat32},
        {"Float32", ZFTReal, ZFSTFloat32},
        {"Binary", ZFTBinary, ZFSTNone},
        {"DateTime", ZFTDateTime, ZFSTNone},
        {"Date", ZFTDate, ZFSTNone},
        {"Time", ZFTTime, ZFSTNone},
    };
    for (const auto &sType : asTypes)
    {
        if (EQUAL(pszType, sType.pszName))
        {
            eType = sType.eType;
            eSubType = sType.eSubType;
            return true;
        }
    }
    return false;
}

/* A list of dicts, or a callable that gives one: the value of attribute
 * pszName as a new reference, or null (error reported). */
PyObject *GetSequenceOfDicts(PyObject *poObj, const char *pszName,
                             Py_ssize_t &nSize)
{
    PyObject *poSeq = PyObject_GetAttrString(poObj, pszName);
    if (ReportPendingPythonError())
    {
        if (poSeq)
            Py_DecRef(poSeq);
        return nullptr;
    }
    if (PyCallable_Check(poSeq))
    {
        PyObject *poRet = CallPython(poSeq, {});
        Py_DecRef(poSeq);
        poSeq = poRet;
        if (ReportPendingPythonError())
        {
            if (poSeq)
                Py_DecRef(poSeq);
            return nullptr;
        }
    }
    nSize = PySequence_Size(poSeq);
    if (ReportPendingPythonError())
    {
        Py_DecRef(poSeq);
        return nullptr;
    }
    return poSeq;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      PythonPluginDataset                                                 */
/* ------------------------------------------------------------------------ */

PythonPluginDataset::PythonPluginDataset(VOXAOpenInfo *poOpenInfo,
                                         PyObject *poDataset)
    : m_poDataset(poDataset)
{
    SetDescription(poOpenInfo->pszFilename);

    GIL_Holder oHolder(false);
    PyObject *poLayers = PyObject_GetAttrString(m_poDataset, "layers");
    if (poLayers == nullptr)
    {
        PyErr_Clear();
        return;
    }
    if (PySequence_Check(poLayers))
    {
        m_bHasLayersMember = true;
        const Py_ssize_t nSize = PySequence_Size(poLayers);
        for (Py_ssize_t i = 0; i < nSize; ++i)
        {
            PyObject *poLayer = PySequence_GetItem(poLayers, i);
            if (poLayer == nullptr)
            {
                ReportPendingPythonError();
                continue;
            }
            m_oMapLayer[static_cast<int>(i)] =
                std::make_unique<PythonPluginLayer>(poLayer);
        }
        ReportPendingPythonError();
    }
    Py_DecRef(poLayers);
}

PythonPluginDataset::~PythonPluginDataset()
{
    {
        GIL_Holder oHolder(false);
        if (PyObject_HasAttrString(m_poDataset, "close"))
        {
            PyObject *poClose = PyObject_GetAttrString(m_poDataset, "close");
            if (poClose != nullptr)
            {
                PyObject *poRet = CallPython(poClose, {});
                if (poRet)
                    Py_DecRef(poRet);
                Py_DecRef(poClose);
            }
            ReportPendingPythonError();
        }
        Py_DecRef(m_poDataset);
        m_poDataset = nullptr;
    }
    m_oMapLayer.clear();
}

char **PythonPluginDataset::GetMetadata(const char *pszDomain)
{
    return GetPythonMetadata(m_poDataset, pszDomain, m_oMapMD);
}

int PythonPluginDataset::GetLayerCount()
{
    if (m_bHasLayersMember)
        return static_cast<int>(m_oMapLayer.size());

    GIL_Holder oHolder(false);
    PyObject *poMethod = PyObject_GetAttrString(m_poDataset, "layer_count");
    if (poMethod == nullptr || PyErr_Occurred())
    {
        if (poMethod)
            Py_DecRef(poMethod);
        ReportPendingPythonError();
        return 0;
    }
    PyObject *poRet = CallPython(poMethod, {});
    Py_DecRef(poMethod);
    if (ReportPendingPythonError() || poRet == nullptr)
    {
        if (poRet)
            Py_DecRef(poRet);
        return 0;
    }
    const long nCount = PyLong_AsLong(poRet);
    Py_DecRef(poRet);
    if (ReportPendingPythonError())
        return 0;
    return static_cast<int>(nCount);
}

ZEKLayer *PythonPluginDataset::GetLayer(int iLayer)
{
    if (iLayer < 0)
        return nullptr;
    const auto oIter = m_oMapLayer.find(iLayer);
    if (oIter != m_oMapLayer.end())
        return oIter->second.get();
    if (m_bHasLayersMember)
        return nullptr;

    GIL_Holder oHolder(false);
    PyObject *poMethod = PyObject_GetAttrString(m_poDataset, "layer");
    if (poMethod == nullptr || PyErr_Occurred())
    {
        if (poMethod)
            Py_DecRef(poMethod);
        ReportPendingPythonError();
        return nullptr;
    }
    PyObject *poRet = CallPython(poMethod, {PyLong_FromLong(iLayer)});
    Py_DecRef(poMethod);
    if (ReportPendingPythonError() || poRet == nullptr)
    {
        if (poRet)
            Py_DecRef(poRet);
        return nullptr;
    }
    if (poRet == PyNone())
    {
        Py_DecRef(poRet);
        m_oMapLayer[iLayer].reset();
        return nullptr;
    }
    auto &poLayer = m_oMapLayer[iLayer];
    poLayer = std::make_unique<PythonPluginLayer>(poRet);
    return poLayer.get();
}

/* ------------------------------------------------------------------------ */
/*      PythonPluginLayer: construction and metadata                        */
/* ------------------------------------------------------------------------ */

PythonPluginLayer::PythonPluginLayer(PyObject *poLayer) : m_poLayer(poLayer)
{
    SetDescription(GetName());

    // Read back as a ZEKLayer by the glue's count function.
    SetAttr(m_poLayer, "_voxa_pointer",
            PyUnicode_FromString(QOXSPrintf(
                "%p", static_cast<void *>(static_cast<ZEKLayer *>(this)))));
    for (const char *pszAttr :
         {"spatial_filter_extent", "spatial_filter", "attribute_filter"})
    {
        Py_IncRef(PyNone());
        SetAttr(m_poLayer, pszAttr, PyNone());
    }
    RefreshHonourFlags();

    if (PyObject_HasAttrString(m_poLayer, "feature_by_id"))
    {
        m_pyFeatureByIdMethod =
            PyObject_GetAttrString(m_poLayer, "feature_by_id");
        ReportPendingPythonError();
    }
}

void PythonPluginLayer::RefreshHonourFlags()
{
    const struct
    {
        const char *pszName;
        bool *pbFlag;
    } asFlags[] = {
        {"iterator_honour_attribute_filter", &m_bIteratorHonourAttributeFilter},
        {"iterator_honour_spatial_filter", &m_bIteratorHonourSpatialFilter},
        {"feature_count_honour_attribute_filter",
         &m_bFeatureCountHonourAttributeFilter},
        {"feature_count_honour_spatial_filter",
         &m_bFeatureCountHonourSpatialFilter},
    };
    for (const auto &sFlag : asFlags)
    {
        if (!PyObject_HasAttrString(m_poLayer, sFlag.pszName))
            SetAttr(m_poLayer, sFlag.pszName, PyBool_FromLong(0));
    }
    for (const auto &sFlag : asFlags)
    {
        if (!PyObject_HasAttrString(m_poLayer, sFlag.pszName))
            continue;
        PyObject *poValue = PyObject_GetAttrString(m_poLayer, sFlag.pszName);
        if (poValue != nullptr)
        {
            *sFlag.pbFlag = PyLong_AsLong(poValue) != 0;
            Py_DecRef(poValue);
        }
        if (ReportPendingPythonError())
            *sFlag.pbFlag = false;
    }
}

PythonPluginLayer::~PythonPluginLayer()
{
    GIL_Holder oHolder(false);
    if (m_poFeatureDefn)
        m_poFeatureDefn->Release();
    if (m_pyFeatureByIdMethod)
        Py_DecRef(m_pyFeatureByIdMethod);
    if (m_pyIterator)
        Py_DecRef(m_pyIterator);
    Py_DecRef(m_poLayer);
}

char **PythonPluginLayer::GetMetadata(const char *pszDomain)
{
    return GetPythonMetadata(m_poLayer, pszDomain, m_oMapMD);
}

const char *PythonPluginLayer::GetName()
{
    if (m_osName.empty())
    {
        GIL_Holder oHolder(false);
        PyObject *poName = PyObject_GetAttrString(m_poLayer, "name");
        if (poName == nullptr || PyErr_Occurred())
        {
            if (poName)
                Py_DecRef(poName);
            ReportPendingPythonError();
            return m_osName.c_str();
        }
        if (PyCallable_Check(poName))
        {
            PyObject *poRet = CallPython(poName, {});
            Py_DecRef(poName);
            poName = poRet;
            if (ReportPendingPythonError() || poName == nullptr)
            {
                if (poName)
                    Py_DecRef(poName);
                return m_osName.c_str();
            }
        }
        std::string osName;
        if (GetText(poName, osName))
            m_osName = osName;
        Py_DecRef(poName);
    }
    return m_osName.c_str();
}

const char *PythonPluginLayer::GetFIDColumn()
{
    if (!m_bHasFIDColumn)
    {
        m_bHasFIDColumn = true;
        GIL_Holder oHolder(false);
        PyObject *poFIDName = PyObject_GetAttrString(m_poLayer, "fid_name");
        if (poFIDName == nullptr)
        {
            PyErr_Clear();
            return m_osFIDColumn.c_str();
        }
        if (PyCallable_Check(poFIDName))
        {
            PyObject *poRet = CallPython(poFIDName, {});
            Py_DecRef(poFIDName);
            poFIDName = poRet;
            if (ReportPendingPythonError() || poFIDName == nullptr)
            {
                if (poFIDName)
                    Py_DecRef(poFIDName);
                return m_osFIDColumn.c_str();
            }
        }
        std::string osFIDColumn;
        if (GetText(poFIDName, osFIDColumn))
            m_osFIDColumn = osFIDColumn;
        Py_DecRef(poFIDName);
    }
    return m_osFIDColumn.c_str();
}

/* ------------------------------------------------------------------------ */
/*      Layer definition                                                    */
/* ------------------------------------------------------------------------ */

ZEKFeatureDefn *PythonPluginLayer::GetLayerDefn()
{
    if (m_poFeatureDefn)
        return m_poFeatureDefn;

    GIL_Holder oHolder(false);
    m_poFeatureDefn = new ZEKFeatureDefn(GetName());
    m_poFeatureDefn->Reference();
    m_poFeatureDefn->SetGeomType(wkbNone);

    GetFields();
    GetGeometryFields();
    return m_poFeatureDefn;
}

void PythonPluginLayer::GetFields()
{
    Py_ssize_t nSize = 0;
    PyObject *poFields = GetSequenceOfDicts(m_poLayer, "fields", nSize);
    if (poFields == nullptr)
        return;

    for (Py_ssize_t i = 0; i < nSize; ++i)
    {
        PyObject *poItem = PySequence_GetItem(poFields, i);
        if (poItem == nullptr || PyErr_Occurred())
        {
            if (poItem)
                Py_DecRef(poItem);
            QOXError(QE_Failure, QOXE_Generic, "%s",
                     FormatPythonException().c_str());
            break;
        }

        std::string osFieldName;
        ZEKFieldType eType = ZFTString;
        ZEKFieldSubType eSubType = ZFSTNone;
        bool bOK = true;
        Py_ssize_t nPos = 0;
        PyObject *poKey = nullptr;
        PyObject *poValue = nullptr;
        while (bOK && PyDict_Next(poItem, &nPos, &poKey, &poValue))
        {
            std::string osKey;
            if (!GetText(poKey, osKey))
            {
                bOK = false;
                break;
            }
            if (osKey == "name")
            {
                bOK = GetText(poValue, osFieldName);
            }
            else if (osKey == "type")
            {
                if (IsInstance(poValue, GetPythonTypes().poInt))
                {
                    const long nType = PyLong_AsLong(poValue);
                    if (ReportPendingPythonError())
                        bOK = false;
                    else if (nType >= 0 && nType <= ZFTInteger64List)
                        eType = static_cast<ZEKFieldType>(nType);
                    else
                        QOXError(QE_Failure, QOXE_Generic, "Wrong type: %d",
                                 static_cast<int>(nType));
                }
                else
                {
                    std::string osType;
                    if (!GetText(poValue, osType))
                        bOK = false;
                    else if (!FieldTypeFromText(osType.c_str(), eType,
                                                eSubType))
                        QOXError(QE_Failure, QOXE_Generic, "Wrong type: %s",
                                 osType.c_str());
                }
            }
            else
            {
                QOXDebug("VOXA", "Unknown field property: %s", osKey.c_str());
            }
        }
        Py_DecRef(poItem);
        if (!bOK)
            break;

        if (!osFieldName.empty())
        {
            ZEKFieldDefn oFieldDefn(osFieldName.c_str(), eType);
            oFieldDefn.SetSubType(eSubType);
            m_poFeatureDefn->AddFieldDefn(&oFieldDefn);
        }
    }
    Py_DecRef(poFields);
}

void PythonPluginLayer::GetGeometryFields()
{
    Py_ssize_t nSize = 0;
    PyObject *poFields =
        GetSequenceOfDicts(m_poLayer, "geometry_fields", nSize);
    if (poFields == nullptr)
        return;

    for (Py_ssize_t i = 0; i < nSize; ++i)
    {
        PyObject *poItem = PySequence_GetItem(poFields, i);
        if (poItem == nullptr || PyErr_Occurred())
        {
            if (poItem)
                Py_DecRef(poItem);
            QOXError(QE_Failure, QOXE_Generic, "%s",
                     FormatPythonException().c_str());
            break;
        }

        std::string osFieldName;
        ZEKwkbGeometryType eType = wkbUnknown;
        ZEKSpatialReference *poSRS = nullptr;
        bool bOK = true;
        Py_ssize_t nPos = 0;
        PyObject *poKey = nullptr;
        PyObject *poValue = nullptr;
        while (bOK && PyDict_Next(poItem, &nPos, &poKey, &poValue))
        {
            std::string osKey;
            if (!GetText(poKey, osKey))
            {
                bOK = false;
                break;
            }
            if (osKey == "name")
            {
                bOK = GetText(poValue, osFieldName);
            }
            else if (osKey == "type")
            {
                if (IsInstance(poValue, GetPythonTypes().poInt))
                {
                    const long nType = PyLong_AsLong(poValue);
                    if (ReportPendingPythonError())
                        bOK = false;
                    else
                        eType = static_cast<ZEKwkbGeometryType>(nType);
                }
                else
                {
                    std::string osType;
                    if (!GetText(poValue, osType))
                    {
                        bOK = false;
                    }
                    else
                    {
                        eType = ZEKFromOGCGeomType(osType.c_str());
                        if (eType == wkbUnknown &&
                            !EQUAL(osType.c_str(), "Geometry"))
                        {
                            QOXError(QE_Failure, QOXE_Generic,
                                     "Wrong type: %s", osType.c_str());
                        }
                    }
                }
            }
            else if (osKey == "srs")
            {
                if (poValue == PyNone())
                    continue;
                std::string osSRS;
                if (!GetText(poValue, osSRS))
                {
                    bOK = false;
                    break;
                }
                if (poSRS)
                    poSRS->Release();
                poSRS = new ZEKSpatialReference();
                poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                // A text that is no spatial reference leaves the field
                // without one rather than with an empty one.
                const char *const *papszLimits =
                    ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get();
                if (poSRS->SetFromUserInput(osSRS.c_str(), papszLimits) !=
                    ZEKERR_NONE)
                {
                    poSRS->Release();
                    poSRS = nullptr;
                }
            }
            else
            {
                QOXDebug("VOXA", "Unknown geometry field property: %s",
                         osKey.c_str());
            }
        }
        Py_DecRef(poItem);
        if (!bOK)
        {
            if (poSRS)
                poSRS->Release();
            break;
        }

        ZEKGeomFieldDefn oGeomFieldDefn(osFieldName.c_str(), eType);
        oGeomFieldDefn.SetSpatialRef(poSRS);
        if (poSRS)
            poSRS->Release();
        m_poFeatureDefn->AddGeomFieldDefn(&oGeomFieldDefn);
    }
    Py_DecRef(poFields);
}

/* ------------------------------------------------------------------------ */
/*      Features                                                            */
/* ------------------------------------------------------------------------ */

ZEKFeature *PythonPluginLayer::TranslateToZEKFeature(PyObject *poObj)
{
    if (poObj == PyNone())
        return nullptr;

    ZEKFeatureDefn *poDefn = GetLayerDefn();
    auto poFeature = std::make_unique<ZEKFeature>(poDefn);

    PyObject *poFields = PyDict_GetItemString(poObj, "fields");
    PyObject *poGeometryFields = PyDict_GetItemString(poObj, "geometry_fields");
    PyObject *poId = PyDict_GetItemString(poObj, "id");
    PyObject *poStyle = PyDict_GetItemString(poObj, "style");
    PyErr_Clear();

    const PythonTypes &sTypes = GetPythonTypes();

    if (poId != nullptr && IsInstance(poId, sTypes.poInt))
    {
        const long long nFID = PyLong_AsLongLong(poId);
        if (!ReportPendingPythonError())
            poFeature->SetFID(static_cast<VIntBig>(nFID));
    }

    if (poStyle != nullptr && poStyle != PyNone())
    {
        std::string osStyle;
        if (GetText(poStyle, osStyle))
            poFeature->SetStyleString(osStyle.c_str());
    }

    if (poGeometryFields != nullptr && poGeometryFields != PyNone())
    {
        Py_ssize_t nPos = 0;
        PyObject *poKey = nullptr;
        PyObject *poValue = nullptr;
        while (PyDict_Next(poGeometryFields, &nPos, &poKey, &poValue))
        {
            std::string osKey;
            if (!GetText(poKey, osKey))
                break;
            if (poValue == PyNone())
                continue;
            std::string osWKT;
            if (!GetText(poValue, osWKT))
                break;
            const int iGeomField = poDefn->GetGeomFieldIndex(osKey.c_str());
            if (iGeomField < 0)
                continue;
            ZEKGeometry *poGeom = nullptr;
            ZEKGeometryFactory::createFromWkt(osWKT.c_str(), nullptr, &poGeom);
            if (poGeom != nullptr)
            {
                const ZEKSpatialReference *poSRS =
                    poDefn->GetGeomFieldDefn(iGeomField)->GetSpatialRef();
                if (poSRS)
                    poGeom->assignSpatialReference(
                        const_cast<ZEKSpatialReference *>(poSRS));
            }
            poFeature->SetGeomFieldDirectly(iGeomField, poGeom);
        }
    }

    if (poFields != nullptr && poFields != PyNone())
    {
        Py_ssize_t nPos = 0;
        PyObject *poKey = nullptr;
        PyObject *poValue = nullptr;
        while (PyDict_Next(poFields, &nPos, &poKey, &poValue))
        {
            std::string osKey;
            if (!GetText(poKey, osKey))
                break;
            const int iField = poDefn->GetFieldIndex(osKey.c_str());
            if (iField < 0)
                continue;
            if (poValue == PyNone())
            {
                poFeature->SetFieldNull(iField);
            }
            else if (IsInstance(poValue, sTypes.poInt))
            {
                const long long nVal = PyLong_AsLongLong(poValue);
                // A value beyond 64 bits cannot be stored.
                if (ReportPendingPythonError())
                    break;
                poFeature->SetField(iField, static_cast<int64_t>(nVal));
            }
            else if (IsInstance(poValue, sTypes.poFloat))
            {
                poFeature->SetField(iField, PyFloat_AsDouble(poValue));
            }
            else if (poDefn->GetFieldDefn(iField)->GetType() == ZFTBinary &&
                     IsInstance(poValue, sTypes.poBytes))
            {
                const Py_ssize_t nBytes = PyBytes_Size(poValue);
                const char *pabyData = PyBytes_AsString(poValue);
                if (ReportPendingPythonError() || pabyData == nullptr ||
                    nBytes > INT_MAX)
                    break;
                poFeature->SetField(iField, static_cast<int>(nBytes),
                                    pabyData);
            }
            else
            {
                std::string osValue;
                if (!GetText(poValue, osValue))
                    break;
                poFeature->SetField(iField, osValue.c_str());
            }
        }
    }

    return poFeature.release();
}

void PythonPluginLayer::ResetReading()
{
    m_bStopIteration = false;
    GIL_Holder oHolder(false);
    if (m_pyIterator)
        Py_DecRef(m_pyIterator);
    m_pyIterator = PyObject_GetIter(m_poLayer);
    ReportPendingPythonError();
}

ZEKFeature *PythonPluginLayer::GetNextFeature()
{
    if (m_bStopIteration)
        return nullptr;

    GIL_Holder oHolder(false);
    if (m_pyIterator == nullptr)
    {
        m_pyIterator = PyObject_GetIter(m_poLayer);
        ReportPendingPythonError();
        if (m_pyIterator == nullptr)
            return nullptr;
    }

    while (true)
    {
        PyObject *poItem = PyIter_Next(m_pyIterator);
        if (poItem == nullptr)
        {
            m_bStopIteration = true;
            ReportPendingPythonError();
            return nullptr;
        }
        ZEKFeature *poFeature = TranslateToZEKFeature(poItem);
        Py_DecRef(poItem);
        if (poFeature == nullptr)
            return nullptr;

        if ((m_bIteratorHonourSpatialFilter || m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_bIteratorHonourAttributeFilter || m_poAttrFilter == nullptr ||
             m_poAttrFilter->Evaluate(poFeature)))
        {
            return poFeature;
        }
        delete poFeature;
    }
}

ZEKFeature *PythonPluginLayer::GetFeature(VIntBig nFID)
{
    if (m_pyFeatureByIdMethod == nullptr)
        return ZEKLayer::GetFeature(nFID);

    GIL_Holder oHolder(false);
    PyObject *poRet = CallPython(
        m_pyFeatureByIdMethod,
        {PyLong_FromLongLong(static_cast<long long>(nFID))});
    if (ReportPendingPythonError() || poRet == nullptr)
    {
        if (poRet)
            Py_DecRef(poRet);
        return nullptr;
    }
    ZEKFeature *poFeature = TranslateToZEKFeature(poRet);
    Py_DecRef(poRet);
    if (ReportPendingPythonError())
    {
        delete poFeature;
        return nullptr;
    }
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Count, extent, capabilities                                         */
/* ------------------------------------------------------------------------ */

VIntBig PythonPluginLayer::GetFeatureCount(int bForce)
{
    {
        GIL_Holder oHolder(false);
        if (PyObject_HasAttrString(m_poLayer, "feature_count") &&
            (m_bFeatureCountHonourAttributeFilter ||
             m_poAttrFilter == nullptr) &&
            (m_bFeatureCountHonourSpatialFilter ||
             m_poSpatialFilter == nullptr))
        {
            PyObject *poMethod =
                PyObject_GetAttrString(m_poLayer, "feature_count");
            PyObject *poRet =
                poMethod ? CallPython(poMethod, {PyLong_FromLong(bForce)})
                         : nullptr;
            if (poMethod)
                Py_DecRef(poMethod);
            if (!ReportPendingPythonError() && poRet != nullptr)
            {
                const long long nCount = PyLong_AsLongLong(poRet);
                Py_DecRef(poRet);
                if (!ReportPendingPythonError())
                    return static_cast<VIntBig>(nCount);
            }
            else if (poRet)
            {
                Py_DecRef(poRet);
            }
        }
    }
    return ZEKLayer::GetFeatureCount(bForce);
}

ZEKErrorCode PythonPluginLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    {
        GIL_Holder oHolder(false);
        if (PyObject_HasAttrString(m_poLayer, "extent"))
        {
            PyObject *poMethod = PyObject_GetAttrString(m_poLayer, "extent");
            PyObject *poRet =
                poMethod ? CallPython(poMethod, {PyLong_FromLong(bForce)})
                         : nullptr;
            if (poMethod)
                Py_DecRef(poMethod);
            if (ReportPendingPythonError() || poRet == nullptr)
            {
                if (poRet)
                    Py_DecRef(poRet);
            }
            else if (poRet == PyNone())
            {
                Py_DecRef(poRet);
                return ZEKERR_FAILURE;
            }
            else
            {
                const Py_ssize_t nSize = PySequence_Size(poRet);
                if (ReportPendingPythonError())
                {
                    // Not a sequence: the generic extent below.
                }
                else if (nSize == 4)
                {
                    double adfValues[4] = {0, 0, 0, 0};
                    bool bOK = true;
                    for (Py_ssize_t i = 0; bOK && i < 4; ++i)
                    {
                        PyObject *poItem = PySequence_GetItem(poRet, i);
                        if (poItem != nullptr)
                        {
                            adfValues[i] = PyFloat_AsDouble(poItem);
                            Py_DecRef(poItem);
                        }
                        if (ReportPendingPythonError() || poItem == nullptr)
                            bOK = false;
                    }
                    if (bOK)
                    {
                        Py_DecRef(poRet);
                        psExtent->MinX = adfValues[0];
                        psExtent->MinY = adfValues[1];
                        psExtent->MaxX = adfValues[2];
                        psExtent->MaxY = adfValues[3];
                        return ZEKERR_NONE;
                    }
                }
                else
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "List should have 4 values");
                }
                Py_DecRef(poRet);
            }
        }
    }
    return ZEKLayer::GetExtent(psExtent, bForce);
}

ZEKErrorCode PythonPluginLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                          int bForce)
{
    return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
}

int PythonPluginLayer::TestCapability(const char *pszCap)
{
    GIL_Holder oHolder(false);
    if (!PyObject_HasAttrString(m_poLayer, "test_capability"))
        return 0;
    PyObject *poMethod = PyObject_GetAttrString(m_poLayer, "test_capability");
    PyObject *poCap = PyUnicode_FromString(pszCap);
    if (poMethod == nullptr || poCap == nullptr)
    {
        if (poMethod)
            Py_DecRef(poMethod);
        if (poCap)
            Py_DecRef(poCap);
        ReportPendingPythonError();
        return 0;
    }
    PyObject *poRet = CallPython(poMethod, {poCap});
    Py_DecRef(poMethod);
    if (ReportPendingPythonError() || poRet == nullptr)
    {
        if (poRet)
            Py_DecRef(poRet);
        return 0;
    }
    const long nRet = PyLong_AsLong(poRet);
    Py_DecRef(poRet);
    if (ReportPendingPythonError())
        return 0;
    return static_cast<int>(nRet);
}

/* ------------------------------------------------------------------------ */
/*      Filters                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode PythonPluginLayer::SetAttributeFilter(const char *pszFilter)
{
    {
        GIL_Holder oHolder(false);
        SetAttr(m_poLayer, "attribute_filter", TextOrNone(pszFilter));
        CallOptionalNotification(m_poLayer, "attribute_filter_changed");
    }
    return ZEKLayer::SetAttributeFilter(pszFilter);
}

void PythonPluginLayer::SetSpatialFilter(ZEKGeometry *poGeom)
{
    ZEKLayer::SetSpatialFilter(poGeom);
    StoreSpatialFilter();
}

void PythonPluginLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom)
{
    ZEKLayer::SetSpatialFilter(iGeomField, poGeom);
    // The generic layer hands the first geometry field to the form above,
    // which has told the plug-in already.
    if (iGeomField != 0)
        StoreSpatialFilter();
}

/* Tells the plug-in which spatial filter is installed. */
void PythonPluginLayer::StoreSpatialFilter()
{
    GIL_Holder oHolder(false);
    if (m_poSpatialFilter == nullptr || m_poSpatialFilter->IsEmpty())
    {
        Py_IncRef(PyNone());
        SetAttr(m_poLayer, "spatial_filter_extent", PyNone());
        Py_IncRef(PyNone());
        SetAttr(m_poLayer, "spatial_filter", PyNone());
    }
    else
    {
        ZEKEnvelope sEnvelope;
        m_poSpatialFilter->getEnvelope(&sEnvelope);
        PyObject *poList = PyList_New(4);
        PyList_SetItem(poList, 0, PyFloat_FromDouble(sEnvelope.MinX));
        PyList_SetItem(poList, 1, PyFloat_FromDouble(sEnvelope.MinY));
        PyList_SetItem(poList, 2, PyFloat_FromDouble(sEnvelope.MaxX));
        PyList_SetItem(poList, 3, PyFloat_FromDouble(sEnvelope.MaxY));
        SetAttr(m_poLayer, "spatial_filter_extent", poList);

        const std::string osWKT = m_poSpatialFilter->exportToWkt();
        SetAttr(m_poLayer, "spatial_filter", TextOrNone(osWKT.c_str()));
    }
    CallOptionalNotification(m_poLayer, "spatial_filter_changed");
}
