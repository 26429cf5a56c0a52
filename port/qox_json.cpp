/*
 * JSON documents: handles on json-c value trees.
 *
 * Every handle owns one json-c reference on its value. json-c asserts on
 * type mismatches in its object and array functions, so each call into them
 * is guarded by a type test here: a handle on the wrong kind of value simply
 * finds nothing and changes nothing.
 */
#include "qox_json.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json_double_priv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <json-c/json.h>

#include <cerrno>
#include <climits>
#include <cmath>

namespace
{

/* The key of handles that lookups return when they find nothing. */
constexpr const char *QOXJSON_INVALID_OBJ_KEY = "__INVALID_OBJ_KEY__";

/* Paths deeper than this are refused rather than walked. */
constexpr int QOXJSON_MAX_PATH_COMPONENTS = 100;

/* Whole files that Load() accepts. */
constexpr int64_t QOXJSON_MAX_LOAD_SIZE = 100 * 1024 * 1024;

bool QOXJSONIsObject(json_object *poObj)
{
    return poObj != nullptr && json_object_get_type(poObj) == json_type_object;
}

bool QOXJSONIsArray(json_object *poObj)
{
    return poObj != nullptr && json_object_get_type(poObj) == json_type_array;
}

int QOXJSONFormatFlags(QOXJSONObject::PrettyFormat eFormat)
{
    switch (eFormat)
    {
        case QOXJSONObject::PrettyFormat::Spaced:
            return JSON_C_TO_STRING_SPACED;
        case QOXJSONObject::PrettyFormat::Pretty:
            return JSON_C_TO_STRING_PRETTY;
        case QOXJSONObject::PrettyFormat::Plain:
            break;
    }
    return JSON_C_TO_STRING_PLAIN;
}

/* The white space that json-c skips between tokens. */
bool QOXJSONIsBlank(unsigned char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' ||
           ch == '\v';
}

/* Offset of the first byte from nStart on that is not white space, or
 * nLength when there is none. */
size_t QOXJSONSkipBlanks(const unsigned char *pabyData, size_t nStart,
                         size_t nLength)
{
    while (nStart < nLength && QOXJSONIsBlank(pabyData[nStart]))
        ++nStart;
    return nStart;
}

/* json_object_get_double() reads numeric strings with strtod(), which
 * follows the process locale; read them with "." whatever the locale, with
 * json-c's rules otherwise (the whole text must be a number). */
double QOXJSONGetDouble(json_object *poObj)
{
    if (json_object_get_type(poObj) != json_type_string)
        return json_object_get_double(poObj);
    const char *pszText = json_object_get_string(poObj);
    char *pszEnd = nullptr;
    errno = 0;
    const double dfValue = QOXStrtod(pszText, &pszEnd);
    if (pszEnd == pszText || *pszEnd != '\0')
        return 0.0;
    if (std::isinf(dfValue) && errno == ERANGE)
        return 0.0;
    return dfValue;
}

}  // namespace

/* ====================================================================== */
/*      QOXJSONObject                                                     */
/* ====================================================================== */

QOXJSONObject::QOXJSONObject() : m_poJsonObject(json_object_new_object())
{
}

QOXJSONObject::QOXJSONObject(const std::string &osName,
                             const QOXJSONObject &oParent)
    : m_poJsonObject(json_object_new_object()), m_osKey(osName)
{
    if (QOXJSONIsObject(oParent.m_poJsonObject))
        json_object_object_add(oParent.m_poJsonObject, osName.c_str(),
                               json_object_get(m_poJsonObject));
}

QOXJSONObject::QOXJSONObject(const std::string &osName,
                             json_object *poJsonObject)
    : m_poJsonObject(json_object_get(poJsonObject)), m_osKey(osName)
{
}

QOXJSONObject::~QOXJSONObject()
{
    json_object_put(m_poJsonObject);
}

QOXJSONObject::QOXJSONObject(const QOXJSONObject &other)
    : m_poJsonObject(json_object_get(other.m_poJsonObject)),
      m_osKey(other.m_osKey)
{
}

QOXJSONObject &QOXJSONObject::operator=(const QOXJSONObject &other)
{
    if (this == &other)
        return *this;
    /* Take the new reference first: other may hold the only other
     * reference to our own value's parent. */
    json_object *poNew = json_object_get(other.m_poJsonObject);
    json_object_put(m_poJsonObject);
    m_poJsonObject = poNew;
    m_osKey = other.m_osKey;
    return *this;
}

QOXJSONObject &QOXJSONObject::operator=(QOXJSONObject &&other)
{
    if (this == &other)
        return *this;
    json_object_put(m_poJsonObject);
    m_poJsonObject = other.m_poJsonObject;
    other.m_poJsonObject = nullptr;
    m_osKey = std::move(other.m_osKey);
    other.m_osKey.clear();
    return *this;
}

void QOXJSONObject::MakeValid()
{
    if (m_osKey == QOXJSON_INVALID_OBJ_KEY)
        m_osKey.clear();
}

QOXJSONObject QOXJSONObject::GetObjectByPath(const std::string &osPath,
                                             std::string &osName) const
{
    json_object *poVal = nullptr;

    /* A member literally named by the whole path wins over the split
     * interpretation. */
    if (QOXJSONIsObject(m_poJsonObject) &&
        json_object_object_get_ex(m_poJsonObject, osPath.c_str(), &poVal))
    {
        osName = osPath;
        return *this;
    }

    QOXStringList aosTokens(QSLTokenizeString2(osPath.c_str(), "/", 0), TRUE);
    const int nCount = aosTokens.size();
    if (nCount > QOXJSON_MAX_PATH_COMPONENTS)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Too many components in path");
        return QOXJSONObject(QOXJSON_INVALID_OBJ_KEY, nullptr);
    }
    if (nCount == 0)
        return QOXJSONObject(QOXJSON_INVALID_OBJ_KEY, nullptr);

    json_object *poCurrent = m_poJsonObject;
    std::string osCurrentKey = m_osKey;
    for (int i = 0; i < nCount - 1; ++i)
    {
        const char *pszComponent = aosTokens[i];
        if (QOXJSONIsObject(poCurrent) &&
            json_object_object_get_ex(poCurrent, pszComponent, &poVal))
        {
            poCurrent = poVal;
        }
        else if (!QOXJSONIsObject(poCurrent))
        {
            return QOXJSONObject(QOXJSON_INVALID_OBJ_KEY, nullptr);
        }
        else
        {
            json_object *poNew = json_object_new_object();
            json_object_object_add(poCurrent, pszComponent, poNew);
            poCurrent = poNew;
        }
        osCurrentKey = pszComponent;
    }

    osName = aosTokens[nCount - 1];
    return QOXJSONObject(osCurrentKey, poCurrent);
}

void QOXJSONObject::AddValueAtPath(const std::string &osPath,
                                   json_object *poValue)
{
    MakeValid();
    std::string osName;
    QOXJSONObject oTarget = GetObjectByPath(osPath, osName);
    if (oTarget.IsValid() && QOXJSONIsObject(oTarget.m_poJsonObject))
        json_object_object_add(oTarget.m_poJsonObject, osName.c_str(), poValue);
    else
        json_object_put(poValue);
}

void QOXJSONObject::Add(const std::string &osName, const std::string &osValue)
{
    AddValueAtPath(osName,
                   json_object_new_string_len(osValue.c_str(),
                                              static_cast<int>(osValue.size())));
}

void QOXJSONObject::Add(const std::string &osName, const char *pszValue)
{
    if (pszValue == nullptr)
        return;
    AddValueAtPath(osName, json_object_new_string(pszValue));
}

void QOXJSONObject::Add(const std::string &osName, double dfValue)
{
    AddValueAtPath(osName,
                   json_object_new_double_with_significant_figures(dfValue, -1));
}

void QOXJSONObject::Add(const std::string &osName, int nValue)
{
    AddValueAtPath(osName, json_object_new_int(nValue));
}

void QOXJSONObject::Add(const std::string &osName, long long nValue)
{
    AddValueAtPath(osName, json_object_new_int64(static_cast<int64_t>(nValue)));
}

void QOXJSONObject::Add(const std::string &osName, bool bValue)
{
    AddValueAtPath(osName, json_object_new_boolean(bValue));
}

void QOXJSONObject::Add(const std::string &osName, const QOXJSONArray &oValue)
{
    AddValueAtPath(osName, json_object_get(oValue.m_poJsonObject));
}

void QOXJSONObject::Add(const std::string &osName, const QOXJSONObject &oValue)
{
    AddValueAtPath(osName, json_object_get(oValue.m_poJsonObject));
}

void QOXJSONObject::AddNoSplitName(const std::string &osName,
                                   const QOXJSONObject &oValue)
{
    MakeValid();
    if (QOXJSONIsObject(m_poJsonObject))
        json_object_object_add(m_poJsonObject, osName.c_str(),
                               json_object_get(oValue.m_poJsonObject));
}

void QOXJSONObject::AddNull(const std::string &osName)
{
    AddValueAtPath(osName, nullptr);
}

void QOXJSONObject::Set(const std::string &osName, const std::string &osValue)
{
    Delete(osName);
    Add(osName, osValue);
}

void QOXJSONObject::Set(const std::string &osName, const char *pszValue)
{
    if (pszValue == nullptr)
        return;
    Delete(osName);
    Add(osName, pszValue);
}

void QOXJSONObject::Set(const std::string &osName, double dfValue)
{
    Delete(osName);
    Add(osName, dfValue);
}

void QOXJSONObject::Set(const std::string &osName, int nValue)
{
    Delete(osName);
    Add(osName, nValue);
}

void QOXJSONObject::Set(const std::string &osName, long long nValue)
{
    Delete(osName);
    Add(osName, nValue);
}

void QOXJSONObject::Set(const std::string &osName, bool bValue)
{
    Delete(osName);
    Add(osName, bValue);
}

void QOXJSONObject::SetNull(const std::string &osName)
{
    Delete(osName);
    AddNull(osName);
}

void QOXJSONObject::Delete(const std::string &osName)
{
    MakeValid();
    std::string osMemberName;
    QOXJSONObject oTarget = GetObjectByPath(osName, osMemberName);
    if (oTarget.IsValid() && QOXJSONIsObject(oTarget.m_poJsonObject))
        json_object_object_del(oTarget.m_poJsonObject, osMemberName.c_str());
}

void QOXJSONObject::DeleteNoSplitName(const std::string &osName)
{
    MakeValid();
    if (QOXJSONIsObject(m_poJsonObject))
        json_object_object_del(m_poJsonObject, osName.c_str());
}

QOXJSONObject QOXJSONObject::GetObj(const std::string &osName) const
{
    std::string osMemberName;
    QOXJSONObject oTarget = GetObjectByPath(osName, osMemberName);
    json_object *poVal = nullptr;
    if (oTarget.IsValid() && QOXJSONIsObject(oTarget.m_poJsonObject) &&
        json_object_object_get_ex(oTarget.m_poJsonObject, osMemberName.c_str(),
                                  &poVal))
    {
        return QOXJSONObject(osMemberName, poVal);
    }
    return QOXJSONObject(QOXJSON_INVALID_OBJ_KEY, nullptr);
}

QOXJSONObject QOXJSONObject::operator[](const std::string &osName) const
{
    return GetObj(osName);
}

QOXJSONArray QOXJSONObject::GetArray(const std::string &osName) const
{
    std::string osMemberName;
    QOXJSONObject oTarget = GetObjectByPath(osName, osMemberName);
    json_object *poVal = nullptr;
    if (oTarget.IsValid() && QOXJSONIsObject(oTarget.m_poJsonObject) &&
        json_object_object_get_ex(oTarget.m_poJsonObject, osMemberName.c_str(),
                                  &poVal) &&
        QOXJSONIsArray(poVal))
    {
        return QOXJSONArray(osMemberName, poVal);
    }
    return QOXJSONArray(QOXJSON_INVALID_OBJ_KEY, nullptr);
}

std::string QOXJSONObject::GetString(const std::string &osName,
                                     const std::string &osDefault) const
{
    return GetObj(osName).ToString(osDefault);
}

double QOXJSONObject::GetDouble(const std::string &osName,
                                double dfDefault) const
{
    return GetObj(osName).ToDouble(dfDefault);
}

int QOXJSONObject::GetInteger(const std::string &osName, int nDefault) const
{
    return GetObj(osName).ToInteger(nDefault);
}

long long QOXJSONObject::GetLong(const std::string &osName,
                                 long long nDefault) const
{
    return GetObj(osName).ToLong(nDefault);
}

bool QOXJSONObject::GetBool(const std::string &osName, bool bDefault) const
{
    return GetObj(osName).ToBool(bDefault);
}

std::string QOXJSONObject::ToString(const std::string &osDefault) const
{
    if (m_poJsonObject != nullptr)
    {
        if (json_object_get_type(m_poJsonObject) == json_type_string)
        {
            /* Strings may hold NUL bytes: take the full length. */
            return std::string(
                json_object_get_string(m_poJsonObject),
                static_cast<size_t>(json_object_get_string_len(m_poJsonObject)));
        }
        const char *pszValue = json_object_get_string(m_poJsonObject);
        if (pszValue != nullptr)
            return pszValue;
    }
    return osDefault;
}

double QOXJSONObject::ToDouble(double dfDefault) const
{
    if (m_poJsonObject == nullptr)
        return dfDefault;
    return QOXJSONGetDouble(m_poJsonObject);
}

int QOXJSONObject::ToInteger(int nDefault) const
{
    if (m_poJsonObject == nullptr)
        return nDefault;
    return json_object_get_int(m_poJsonObject);
}

long long QOXJSONObject::ToLong(long long nDefault) const
{
    if (m_poJsonObject == nullptr)
        return nDefault;
    return static_cast<long long>(json_object_get_int64(m_poJsonObject));
}

bool QOXJSONObject::ToBool(bool bDefault) const
{
    if (m_poJsonObject == nullptr)
        return bDefault;
    return json_object_get_boolean(m_poJsonObject) == 1;
}

QOXJSONArray QOXJSONObject::ToArray() const
{
    if (QOXJSONIsArray(m_poJsonObject))
        return QOXJSONArray(std::string(), m_poJsonObject);
    return QOXJSONArray(QOXJSON_INVALID_OBJ_KEY, nullptr);
}

std::vector<QOXJSONObject> QOXJSONObject::GetChildren() const
{
    std::vector<QOXJSONObject> aoChildren;
    if (!QOXJSONIsObject(m_poJsonObject))
        return aoChildren;
    json_object_object_foreach(m_poJsonObject, pszKey, poVal)
    {
        aoChildren.push_back(QOXJSONObject(pszKey, poVal));
    }
    return aoChildren;
}

std::string QOXJSONObject::Format(PrettyFormat eFormat) const
{
    if (m_poJsonObject == nullptr)
        return std::string();
    const char *pszText = json_object_to_json_string_ext(
        m_poJsonObject, QOXJSONFormatFlags(eFormat));
    return pszText != nullptr ? pszText : "";
}

bool QOXJSONObject::IsValid() const
{
    return m_osKey != QOXJSON_INVALID_OBJ_KEY;
}

QOXJSONObject::Type QOXJSONObject::GetType() const
{
    if (m_poJsonObject == nullptr)
        return IsValid() ? Type::Null : Type::Unknown;
    switch (json_object_get_type(m_poJsonObject))
    {
        case json_type_boolean:
            return Type::Boolean;
        case json_type_double:
            return Type::Double;
        case json_type_int:
        {
            const int64_t nVal = json_object_get_int64(m_poJsonObject);
            return nVal == static_cast<int64_t>(static_cast<int32_t>(nVal))
                       ? Type::Integer
                       : Type::Long;
        }
        case json_type_object:
            return Type::Object;
        case json_type_array:
            return Type::Array;
        case json_type_string:
            return Type::String;
        case json_type_null:
            break;
    }
    return Type::Unknown;
}

void QOXJSONObject::Deinit()
{
    json_object_put(m_poJsonObject);
    m_poJsonObject = nullptr;
    m_osKey = QOXJSON_INVALID_OBJ_KEY;
}

/* ====================================================================== */
/*      QOXJSONArray                                                      */
/* ====================================================================== */

QOXJSONArray::QOXJSONArray() : QOXJSONObject(std::string(), nullptr)
{
    m_poJsonObject = json_object_new_array();
}

QOXJSONArray::QOXJSONArray(const std::string &osName)
    : QOXJSONObject(osName, nullptr)
{
    m_poJsonObject = json_object_new_array();
}

QOXJSONArray::QOXJSONArray(const std::string &osName, json_object *poJsonObject)
    : QOXJSONObject(osName, poJsonObject)
{
}

QOXJSONArray::QOXJSONArray(const QOXJSONObject &other) : QOXJSONObject(other)
{
}

QOXJSONArray::QOXJSONArray(const QOXJSONArray &other) : QOXJSONObject(other)
{
}

QOXJSONArray::QOXJSONArray(QOXJSONArray &&other) : QOXJSONObject(other)
{
}

QOXJSONArray &QOXJSONArray::operator=(const QOXJSONArray &other)
{
    QOXJSONObject::operator=(other);
    return *this;
}

QOXJSONArray &QOXJSONArray::operator=(QOXJSONArray &&other)
{
    QOXJSONObject::operator=(std::move(other));
    return *this;
}

bool QOXJSONArray::HoldsArray() const
{
    return QOXJSONIsArray(m_poJsonObject);
}

int QOXJSONArray::Size() const
{
    if (!HoldsArray())
        return 0;
    const size_t nLength = json_object_array_length(m_poJsonObject);
    return nLength > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                  : static_cast<int>(nLength);
}

void QOXJSONArray::Add(const std::string &osValue)
{
    if (HoldsArray())
        json_object_array_add(
            m_poJsonObject,
            json_object_new_string_len(osValue.c_str(),
                                       static_cast<int>(osValue.size())));
}

void QOXJSONArray::Add(const char *pszValue)
{
    if (pszValue != nullptr && HoldsArray())
        json_object_array_add(m_poJsonObject, json_object_new_string(pszValue));
}

void QOXJSONArray::Add(double dfValue)
{
    if (HoldsArray())
        json_object_array_add(m_poJsonObject, json_object_new_double(dfValue));
}

void QOXJSONArray::Add(int nValue)
{
    if (HoldsArray())
        json_object_array_add(m_poJsonObject, json_object_new_int(nValue));
}

void QOXJSONArray::Add(long long nValue)
{
    if (HoldsArray())
        json_object_array_add(m_poJsonObject,
                              json_object_new_int64(static_cast<int64_t>(nValue)));
}

void QOXJSONArray::Add(bool bValue)
{
    if (HoldsArray())
        json_object_array_add(m_poJsonObject, json_object_new_boolean(bValue));
}

void QOXJSONArray::Add(const QOXJSONObject &oValue)
{
    if (oValue.m_poJsonObject != nullptr && HoldsArray())
        json_object_array_add(m_poJsonObject,
                              json_object_get(oValue.m_poJsonObject));
}

QOXJSONObject QOXJSONArray::operator[](int nIndex)
{
    return static_cast<const QOXJSONArray &>(*this)[nIndex];
}

const QOXJSONObject QOXJSONArray::operator[](int nIndex) const
{
    json_object *poVal = nullptr;
    if (nIndex >= 0 && nIndex < Size())
        poVal = json_object_array_get_idx(m_poJsonObject,
                                          static_cast<size_t>(nIndex));
    return QOXJSONObject(QOXSPrintf("id:%d", nIndex), poVal);
}

QOXJSONArray::ConstIterator::ConstIterator(const QOXJSONArray &oSelf,
                                           bool bStart)
    : m_oSelf(oSelf), m_nIdx(bStart ? 0 : oSelf.Size()),
      m_oObj(std::string(), nullptr)
{
}

QOXJSONObject &QOXJSONArray::ConstIterator::operator*() const
{
    m_oObj = m_oSelf[m_nIdx];
    return m_oObj;
}

QOXJSONObject *QOXJSONArray::ConstIterator::operator->() const
{
    m_oObj = m_oSelf[m_nIdx];
    return &m_oObj;
}

QOXJSONArray::ConstIterator &QOXJSONArray::ConstIterator::operator++()
{
    ++m_nIdx;
    return *this;
}

/* ====================================================================== */
/*      QOXJSONDocument                                                   */
/* ====================================================================== */

QOXJSONDocument::QOXJSONDocument() = default;

QOXJSONDocument::~QOXJSONDocument()
{
    json_object_put(m_poRootJsonObject);
}

QOXJSONDocument::QOXJSONDocument(const QOXJSONDocument &other)
    : m_poRootJsonObject(json_object_get(other.m_poRootJsonObject))
{
}

QOXJSONDocument &QOXJSONDocument::operator=(const QOXJSONDocument &other)
{
    if (this == &other)
        return *this;
    json_object *poNew = json_object_get(other.m_poRootJsonObject);
    json_object_put(m_poRootJsonObject);
    m_poRootJsonObject = poNew;
    return *this;
}

QOXJSONDocument::QOXJSONDocument(QOXJSONDocument &&other) noexcept
    : m_poRootJsonObject(other.m_poRootJsonObject)
{
    other.m_poRootJsonObject = nullptr;
}

QOXJSONDocument &QOXJSONDocument::operator=(QOXJSONDocument &&other) noexcept
{
    if (this == &other)
        return *this;
    json_object_put(m_poRootJsonObject);
    m_poRootJsonObject = other.m_poRootJsonObject;
    other.m_poRootJsonObject = nullptr;
    return *this;
}

bool QOXJSONDocument::Save(const std::string &osPath) const
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_ReadOnly, "Open file %s to write failed",
                 osPath.c_str());
        return false;
    }
    const char *pszText = json_object_to_json_string_ext(
        m_poRootJsonObject, JSON_C_TO_STRING_PRETTY);
    const size_t nLen = strlen(pszText);
    /* A short write or a failed close leaves a truncated file behind: say
     * so instead of reporting success. */
    const bool bWritten = VUQFWriteL(pszText, 1, nLen, fp) == nLen;
    const bool bClosed = VUQFCloseL(fp) == 0;
    if (!bWritten || !bClosed)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Write to file %s failed",
                 osPath.c_str());
        return false;
    }
    return true;
}

std::string QOXJSONDocument::SaveAsString() const
{
    return json_object_to_json_string_ext(m_poRootJsonObject,
                                          JSON_C_TO_STRING_PRETTY);
}

QOXJSONObject QOXJSONDocument::GetRoot()
{
    return static_cast<const QOXJSONDocument &>(*this).GetRoot();
}

const QOXJSONObject QOXJSONDocument::GetRoot() const
{
    if (m_poRootJsonObject == nullptr)
        m_poRootJsonObject = json_object_new_object();
    return QOXJSONObject(std::string(), m_poRootJsonObject);
}

void QOXJSONDocument::SetRoot(const QOXJSONObject &oRoot)
{
    json_object *poNew = json_object_get(oRoot.m_poJsonObject);
    json_object_put(m_poRootJsonObject);
    m_poRootJsonObject = poNew;
}

bool QOXJSONDocument::Load(const std::string &osPath)
{
    unsigned char *pabyData = nullptr;
    vuq_l_offset nSize = 0;
    if (!VUQIngestFile(nullptr, osPath.c_str(), &pabyData, &nSize,
                       QOXJSON_MAX_LOAD_SIZE))
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Load json file %s failed",
                 osPath.c_str());
        return false;
    }
    const bool bRet = LoadMemory(pabyData, static_cast<int>(nSize));
    VUQFree(pabyData);
    return bRet;
}

bool QOXJSONDocument::LoadMemory(const std::string &osStr)
{
    if (osStr.empty())
        return false;
    if (osStr.size() > static_cast<size_t>(INT_MAX))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "JSON text of %llu bytes is too large",
                 static_cast<unsigned long long>(osStr.size()));
        return false;
    }
    return LoadMemory(reinterpret_cast<const unsigned char *>(osStr.data()),
                      static_cast<int>(osStr.size()));
}

bool QOXJSONDocument::LoadMemory(const unsigned char *pabyData, int nLength)
{
    if (pabyData == nullptr)
        return false;
    if (nLength < -1)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Invalid length %d of JSON text", nLength);
        return false;
    }

    json_object_put(m_poRootJsonObject);
    m_poRootJsonObject = nullptr;

    if (nLength == 4 && memcmp(pabyData, "true", 4) == 0)
    {
        m_poRootJsonObject = json_object_new_boolean(true);
        return true;
    }
    if (nLength == 5 && memcmp(pabyData, "false", 5) == 0)
    {
        m_poRootJsonObject = json_object_new_boolean(false);
        return true;
    }

    const char *pszText = reinterpret_cast<const char *>(pabyData);
    const size_t nTextLen = nLength < 0 ? strlen(pszText)
                                        : static_cast<size_t>(nLength);
    json_tokener *poTok = json_tokener_new();
    if (poTok == nullptr)
        return false;
    json_object *poRoot = json_tokener_parse_ex(poTok, pszText, nLength);
    json_tokener_error eErr = json_tokener_get_error(poTok);
    size_t nOffset = json_tokener_get_parse_end(poTok);
    if (eErr == json_tokener_continue && nLength >= 0)
    {
        /* With an explicit length json-c cannot tell that the text ends
         * here: a lone number such as 123 would wait for more digits, and
         * a truncated document would fail with the vague "continue". The
         * terminating zero says that nothing follows. */
        poRoot = json_tokener_parse_ex(poTok, "", 1);
        eErr = json_tokener_get_error(poTok);
        nOffset = nTextLen;
    }
    else if (eErr == json_tokener_success && poRoot != nullptr)
    {
        /* json-c stops after the first value; what follows it must be
         * white space, or the text is not one JSON document. */
        nOffset = QOXJSONSkipBlanks(pabyData, nOffset, nTextLen);
        if (nOffset < nTextLen)
        {
            json_object_put(poRoot);
            poRoot = nullptr;
            eErr = json_tokener_error_parse_unexpected;
        }
    }
    if (eErr != json_tokener_success)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "JSON parsing error: %s (at offset %d)",
                 json_tokener_error_desc(eErr), static_cast<int>(nOffset));
        json_object_put(poRoot);
        json_tokener_free(poTok);
        return false;
    }
    json_tokener_free(poTok);
    m_poRootJsonObject = poRoot;
    return true;
}

bool QOXJSONDocument::LoadChunks(const std::string &osPath, size_t nChunkSize,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressArg)
{
    if (nChunkSize == 0)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Chunk size must be at least 1");
        return false;
    }
    /* json-c takes chunk lengths as int. */
    if (nChunkSize > static_cast<size_t>(INT_MAX))
        nChunkSize = static_cast<size_t>(INT_MAX);

    VUQStatBufL sStat;
    if (VUQStatL(osPath.c_str(), &sStat) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot open %s", osPath.c_str());
        return false;
    }
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot open %s", osPath.c_str());
        return false;
    }

    json_object_put(m_poRootJsonObject);
    m_poRootJsonObject = nullptr;

    const double dfFileSize = static_cast<double>(sStat.st_size);
    char *pszBuffer = static_cast<char *>(QOXMalloc(nChunkSize));
    json_tokener *poTok = json_tokener_new();
    json_tokener_error eErr = json_tokener_continue;
    bool bRootDone = false;
    vuq_l_offset nTotalRead = 0;
    while (true)
    {
        const size_t nRead = VUQFReadL(pszBuffer, 1, nChunkSize, fp);
        nTotalRead += nRead;
        if (!bRootDone)
        {
            json_object *poRoot = json_tokener_parse_ex(
                poTok, pszBuffer, static_cast<int>(nRead));
            eErr = json_tokener_get_error(poTok);
            if (eErr == json_tokener_success && poRoot != nullptr)
            {
                m_poRootJsonObject = poRoot;
                bRootDone = true;
                /* The rest of this chunk follows the document. */
                const size_t nEnd = json_tokener_get_parse_end(poTok);
                if (QOXJSONSkipBlanks(
                        reinterpret_cast<const unsigned char *>(pszBuffer),
                        nEnd, nRead) < nRead)
                    eErr = json_tokener_error_parse_unexpected;
            }
        }
        else if (QOXJSONSkipBlanks(
                     reinterpret_cast<const unsigned char *>(pszBuffer), 0,
                     nRead) < nRead)
        {
            /* Once the document is complete only white space may follow;
             * json-c would silently start a second document here. */
            eErr = json_tokener_error_parse_unexpected;
        }
        if (eErr != json_tokener_success && eErr != json_tokener_continue)
            break;
        if (nRead < nChunkSize)
            break;
        if (pfnProgress != nullptr)
            pfnProgress(dfFileSize > 0 ? static_cast<double>(nTotalRead) /
                                             dfFileSize
                                       : 1.0,
                        "Loading ...", pProgressArg);
    }

    if (!bRootDone && eErr == json_tokener_continue)
    {
        /* End of file: tell json-c that nothing follows, which completes a
         * lone top-level number and turns a truncated document into an
         * error instead of an empty success. */
        json_object *poRoot = json_tokener_parse_ex(poTok, "", 1);
        eErr = json_tokener_get_error(poTok);
        if (eErr == json_tokener_success && poRoot != nullptr)
            m_poRootJsonObject = poRoot;
        else
            json_object_put(poRoot);
    }

    bool bRet = true;
    if (eErr != json_tokener_success && eErr != json_tokener_continue)
    {
        QOXError(QE_Failure, QOXE_Generic, "JSON error: %s",
                 json_tokener_error_desc(eErr));
        json_object_put(m_poRootJsonObject);
        m_poRootJsonObject = nullptr;
        bRet = false;
    }

    json_tokener_free(poTok);
    VUQFree(pszBuffer);
    VUQFCloseL(fp);
    if (pfnProgress != nullptr)
        pfnProgress(1.0, "Loading ...", pProgressArg);
    return bRet;
}

bool QOXJSONDocument::LoadUrl(const std::string & /* osUrl */,
                              const char *const * /* papszOptions */,
                              VOXAProgressCallback /* pfnProgress */,
                              void * /* pProgressArg */)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "LoadUrl() not supported in a build without Curl");
    return false;
}
