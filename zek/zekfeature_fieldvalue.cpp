/*
 * zekfeature_fieldvalue.cpp: the field proxy of ZEKFeature (read by
 * conversion, write by assignment) and the iteration over the attribute
 * fields of a feature.
 */
#include "zekfeature_p.h"

#include "qox_string.h"

struct ZEKFeature::FieldValue::Private
{
    ZEKFeature *m_poSelf = nullptr;
    int m_nPos = 0;
    mutable std::vector<int> m_anList{};
    mutable std::vector<int64_t> m_anList64{};
    mutable std::vector<double> m_adfList{};
    mutable std::vector<std::string> m_aosList{};

    Private(const ZEKFeature *poSelf, int iFieldIndex)
        : m_poSelf(const_cast<ZEKFeature *>(poSelf)), m_nPos(iFieldIndex)
    {
    }
};

ZEKFeature::FieldValue::FieldValue(ZEKFeature *poFeature, int iFieldIndex)
    : m_poPrivate(new Private(poFeature, iFieldIndex))
{
}

ZEKFeature::FieldValue::FieldValue(const ZEKFeature *poFeature,
                                   int iFieldIndex)
    : m_poPrivate(new Private(poFeature, iFieldIndex))
{
}

ZEKFeature::FieldValue::~FieldValue() = default;

/* ------------------------------------------------------------------------ */
/*      Assignment                                                          */
/* ------------------------------------------------------------------------ */

ZEKFeature::FieldValue &ZEKFeature::FieldValue::Assign(const FieldValue &oOther)
{
    if (&oOther == this ||
        (m_poPrivate->m_poSelf == oOther.m_poPrivate->m_poSelf &&
         m_poPrivate->m_nPos == oOther.m_poPrivate->m_nPos))
        return *this;

    if (oOther.IsNull())
    {
        SetNull();
        return *this;
    }
    if (oOther.IsUnset())
    {
        Unset();
        return *this;
    }

    const ZEKFeature *poSrc = oOther.m_poPrivate->m_poSelf;
    const int iSrc = oOther.m_poPrivate->m_nPos;
    ZEKFeature *poDst = m_poPrivate->m_poSelf;
    const int iDst = m_poPrivate->m_nPos;
    const ZEKField *puSrc = oOther.GetRawValue();

    switch (oOther.GetType())
    {
        case ZFTInteger:
            poDst->SetField(iDst, puSrc->Integer);
            break;
        case ZFTInteger64:
            poDst->SetField(iDst, puSrc->Integer64);
            break;
        case ZFTReal:
            poDst->SetField(iDst, puSrc->Real);
            break;
        case ZFTString:
            poDst->SetField(iDst, static_cast<const char *>(puSrc->String));
            break;
        case ZFTIntegerList:
        {
            int nCount = 0;
            const int *panValues = poSrc->GetFieldAsIntegerList(iSrc, &nCount);
            poDst->SetField(iDst, nCount, panValues);
            break;
        }
        case ZFTInteger64List:
        {
            int nCount = 0;
            const int64_t *panValues =
                poSrc->GetFieldAsInteger64List(iSrc, &nCount);
            poDst->SetField(iDst, nCount, panValues);
            break;
        }
        case ZFTRealList:
        {
            int nCount = 0;
            const double *padfValues =
                poSrc->GetFieldAsDoubleList(iSrc, &nCount);
            poDst->SetField(iDst, nCount, padfValues);
            break;
        }
        case ZFTStringList:
            poDst->SetField(iDst, static_cast<const char *const *>(
                                      poSrc->GetFieldAsStringList(iSrc)));
            break;
        case ZFTDate:
        case ZFTTime:
        case ZFTDateTime:
            poDst->SetField(iDst, puSrc->Date.Year, puSrc->Date.Month,
                            puSrc->Date.Day, puSrc->Date.Hour,
                            puSrc->Date.Minute, puSrc->Date.Second,
                            puSrc->Date.TZFlag);
            break;
        default:
            break;
    }
    return *this;
}

ZEKFeature::FieldValue &
ZEKFeature::FieldValue::operator=(const FieldValue &oOther)
{
    return Assign(oOther);
}

ZEKFeature::FieldValue &ZEKFeature::FieldValue::operator=(int nVal)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos, nVal);
    return *this;
}

ZEKFeature::FieldValue &ZEKFeature::FieldValue::operator=(int64_t nVal)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos, nVal);
    return *this;
}

ZEKFeature::FieldValue &ZEKFeature::FieldValue::operator=(double dfVal)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos, dfVal);
    return *this;
}

ZEKFeature::FieldValue &ZEKFeature::FieldValue::operator=(const char *pszVal)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos, pszVal);
    return *this;
}

ZEKFeature::FieldValue &
ZEKFeature::FieldValue::operator=(const std::string &osVal)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos, osVal.c_str());
    return *this;
}

ZEKFeature::FieldValue &
ZEKFeature::FieldValue::operator=(const std::vector<int> &oArray)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos,
                                    static_cast<int>(oArray.size()),
                                    oArray.data());
    return *this;
}

ZEKFeature::FieldValue &
ZEKFeature::FieldValue::operator=(const std::vector<int64_t> &oArray)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos,
                                    static_cast<int>(oArray.size()),
                                    oArray.data());
    return *this;
}

ZEKFeature::FieldValue &
ZEKFeature::FieldValue::operator=(const std::vector<double> &oArray)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos,
                                    static_cast<int>(oArray.size()),
                                    oArray.data());
    return *this;
}

ZEKFeature::FieldValue &
ZEKFeature::FieldValue::operator=(const std::vector<std::string> &oArray)
{
    QOXStringList aosList;
    for (const std::string &osItem : oArray)
        aosList.AddString(osItem.c_str());
    m_poPrivate->m_poSelf->SetField(
        m_poPrivate->m_nPos, static_cast<const char *const *>(aosList.List()));
    return *this;
}

ZEKFeature::FieldValue &ZEKFeature::FieldValue::operator=(
    QSLConstList papszValues)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos, papszValues);
    return *this;
}

void ZEKFeature::FieldValue::SetNull()
{
    m_poPrivate->m_poSelf->SetFieldNull(m_poPrivate->m_nPos);
}

void ZEKFeature::FieldValue::clear()
{
    m_poPrivate->m_poSelf->UnsetField(m_poPrivate->m_nPos);
}

void ZEKFeature::FieldValue::SetDateTime(int nYear, int nMonth, int nDay,
                                         int nHour, int nMinute, float fSecond,
                                         int nTZFlag)
{
    m_poPrivate->m_poSelf->SetField(m_poPrivate->m_nPos, nYear, nMonth, nDay,
                                    nHour, nMinute, fSecond, nTZFlag);
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

int ZEKFeature::FieldValue::GetIndex() const
{
    return m_poPrivate->m_nPos;
}

const ZEKFieldDefn *ZEKFeature::FieldValue::GetDefn() const
{
    return m_poPrivate->m_poSelf->GetFieldDefnRef(m_poPrivate->m_nPos);
}

const ZEKField *ZEKFeature::FieldValue::GetRawValue() const
{
    return m_poPrivate->m_poSelf->GetRawFieldRef(m_poPrivate->m_nPos);
}

bool ZEKFeature::FieldValue::IsUnset() const
{
    return ZEKRawFieldIsUnset(*GetRawValue());
}

bool ZEKFeature::FieldValue::IsNull() const
{
    return ZEKRawFieldIsNull(*GetRawValue());
}

bool ZEKFeature::FieldValue::GetDateTime(int *pnYear, int *pnMonth,
                                         int *pnDay, int *pnHour,
                                         int *pnMinute, float *pfSecond,
                                         int *pnTZFlag) const
{
    return m_poPrivate->m_poSelf->GetFieldAsDateTime(
               m_poPrivate->m_nPos, pnYear, pnMonth, pnDay, pnHour, pnMinute,
               pfSecond, pnTZFlag) != FALSE;
}

int ZEKFeature::FieldValue::GetAsInteger() const
{
    return m_poPrivate->m_poSelf->GetFieldAsInteger(m_poPrivate->m_nPos);
}

int64_t ZEKFeature::FieldValue::GetAsInteger64() const
{
    return m_poPrivate->m_poSelf->GetFieldAsInteger64(m_poPrivate->m_nPos);
}

double ZEKFeature::FieldValue::GetAsDouble() const
{
    return m_poPrivate->m_poSelf->GetFieldAsDouble(m_poPrivate->m_nPos);
}

const char *ZEKFeature::FieldValue::GetAsString() const
{
    return m_poPrivate->m_poSelf->GetFieldAsString(m_poPrivate->m_nPos);
}

const std::vector<int> &ZEKFeature::FieldValue::GetAsIntegerList() const
{
    int nCount = 0;
    const int *panList = m_poPrivate->m_poSelf->GetFieldAsIntegerList(
        m_poPrivate->m_nPos, &nCount);
    m_poPrivate->m_anList.assign(panList, panList + nCount);
    return m_poPrivate->m_anList;
}

const std::vector<int64_t> &ZEKFeature::FieldValue::GetAsInteger64List() const
{
    int nCount = 0;
    const int64_t *panList = m_poPrivate->m_poSelf->GetFieldAsInteger64List(
        m_poPrivate->m_nPos, &nCount);
    m_poPrivate->m_anList64.assign(panList, panList + nCount);
    return m_poPrivate->m_anList64;
}

const std::vector<double> &ZEKFeature::FieldValue::GetAsDoubleList() const
{
    int nCount = 0;
    const double *padfList = m_poPrivate->m_poSelf->GetFieldAsDoubleList(
        m_poPrivate->m_nPos, &nCount);
    m_poPrivate->m_adfList.assign(padfList, padfList + nCount);
    return m_poPrivate->m_adfList;
}

const std::vector<std::string> &
ZEKFeature::FieldValue::GetAsStringList() const
{
    m_poPrivate->m_aosList.clear();
    char **papszList =
        m_poPrivate->m_poSelf->GetFieldAsStringList(m_poPrivate->m_nPos);
    for (char **papszIter = papszList; papszIter != nullptr && *papszIter;
         ++papszIter)
        m_poPrivate->m_aosList.emplace_back(*papszIter);
    return m_poPrivate->m_aosList;
}

ZEKFeature::FieldValue::operator QSLConstList() const
{
    return m_poPrivate->m_poSelf->GetFieldAsStringList(m_poPrivate->m_nPos);
}

/* ------------------------------------------------------------------------ */
/*      Indexing and iteration                                              */
/* ------------------------------------------------------------------------ */

ZEKFeature::FieldValue ZEKFeature::operator[](int iField)
{
    return FieldValue(this, iField);
}

const ZEKFeature::FieldValue ZEKFeature::operator[](int iField) const
{
    return FieldValue(this, iField);
}

ZEKFeature::FieldValue ZEKFeature::operator[](const char *pszFieldName)
{
    const int iField = GetFieldIndex(pszFieldName);
    if (iField < 0)
        throw FieldNotFoundException();
    return FieldValue(this, iField);
}

const ZEKFeature::FieldValue
ZEKFeature::operator[](const char *pszFieldName) const
{
    const int iField = GetFieldIndex(pszFieldName);
    if (iField < 0)
        throw FieldNotFoundException();
    return FieldValue(this, iField);
}

struct ZEKFeature::ConstFieldIterator::Private
{
    FieldValue m_oValue;
    int m_nPos;
};

ZEKFeature::ConstFieldIterator::ConstFieldIterator(const ZEKFeature *poSelf,
                                                   int nPos)
    : m_poPrivate(new Private{FieldValue(poSelf, nPos), nPos})
{
}

ZEKFeature::ConstFieldIterator::ConstFieldIterator(
    ConstFieldIterator &&oOther) noexcept
    : m_poPrivate(std::move(oOther.m_poPrivate))
{
}

ZEKFeature::ConstFieldIterator::~ConstFieldIterator() = default;

const ZEKFeature::FieldValue &ZEKFeature::ConstFieldIterator::operator*() const
{
    return m_poPrivate->m_oValue;
}

ZEKFeature::ConstFieldIterator &ZEKFeature::ConstFieldIterator::operator++()
{
    ++m_poPrivate->m_nPos;
    m_poPrivate->m_oValue.m_poPrivate->m_nPos = m_poPrivate->m_nPos;
    return *this;
}

bool ZEKFeature::ConstFieldIterator::operator!=(
    const ConstFieldIterator &it) const
{
    return m_poPrivate->m_nPos != it.m_poPrivate->m_nPos;
}

ZEKFeature::ConstFieldIterator ZEKFeature::begin() const
{
    return ConstFieldIterator(this, 0);
}

ZEKFeature::ConstFieldIterator ZEKFeature::end() const
{
    return ConstFieldIterator(this, GetFieldCount());
}
