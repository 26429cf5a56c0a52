/*
 * voxaoptionvalidation.cpp: comparison of name=value options with the XML
 * option lists that drivers publish (creation, open, multidimensional and
 * layer creation options). Every finding is a warning; the answer never
 * stops an operation by itself.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

namespace
{

/* Whether pszName matches the declared name, which may end or begin with a
 * "*" wildcard. */
bool OptionNameMatches(const char *pszDeclared, const char *pszName)
{
    const size_t nDeclaredLen = strlen(pszDeclared);
    if (nDeclaredLen > 0 && pszDeclared[nDeclaredLen - 1] == '*')
        return EQUALN(pszDeclared, pszName, nDeclaredLen - 1);
    if (pszDeclared[0] == '*')
    {
        const size_t nNameLen = strlen(pszName);
        return nDeclaredLen < nNameLen &&
               EQUAL(pszName + nNameLen - (nDeclaredLen - 1), pszDeclared + 1);
    }
    return EQUAL(pszDeclared, pszName);
}

/* The first "Option" element that declares pszName, by name or by alias. */
const QOXXMLNode *FindOptionNode(const QOXXMLNode *psRoot, const char *pszName)
{
    for (const QOXXMLNode *psOption = psRoot->psFirstChild; psOption != nullptr;
         psOption = psOption->psNextSibling)
    {
        if (psOption->eNodeType != QXT_Element ||
            !EQUAL(psOption->pszValue, "Option"))
            continue;
        const char *pszDeclared = QOXGetXMLValue(psOption, "name", nullptr);
        if (pszDeclared == nullptr)
            continue;
        if (OptionNameMatches(pszDeclared, pszName))
            return psOption;
        const char *pszAlias = QOXGetXMLValue(psOption, "alias", nullptr);
        if (pszAlias == nullptr)
            pszAlias = QOXGetXMLValue(psOption, "deprecated_alias", nullptr);
        if (pszAlias != nullptr && EQUAL(pszAlias, pszName))
        {
            QOXDebug("VOXA", "Using deprecated alias '%s'. New name is '%s'",
                     pszAlias, pszDeclared);
            return psOption;
        }
    }
    return nullptr;
}

/* The characters of an integer value: digits and the allowed signs. */
bool HasOnlyCharacters(const char *pszValue, const char *pszAllowedSigns)
{
    for (const char *p = pszValue; *p != '\0'; ++p)
    {
        if (!isdigit(static_cast<unsigned char>(*p)) &&
            strchr(pszAllowedSigns, *p) == nullptr)
            return false;
    }
    return true;
}

bool ValueInSelection(const QOXXMLNode *psOption, const char *pszValue)
{
    for (const QOXXMLNode *psValue = psOption->psFirstChild; psValue != nullptr;
         psValue = psValue->psNextSibling)
    {
        if (psValue->eNodeType != QXT_Element ||
            !EQUAL(psValue->pszValue, "Value"))
            continue;
        // The element's text, and its alias attributes.
        for (const QOXXMLNode *psChild = psValue->psFirstChild;
             psChild != nullptr; psChild = psChild->psNextSibling)
        {
            if (psChild->eNodeType == QXT_Text &&
                EQUAL(psChild->pszValue, pszValue))
                return true;
            if (psChild->eNodeType == QXT_Attribute &&
                (EQUAL(psChild->pszValue, "alias") ||
                 EQUAL(psChild->pszValue, "deprecated_alias")) &&
                psChild->psFirstChild != nullptr &&
                EQUAL(psChild->psFirstChild->pszValue, pszValue))
                return true;
        }
    }
    return false;
}

/* Checks a numeric value against "min" and "max"; the bounds are read as
 * integers or as doubles. */
bool ValueWithinBounds(const QOXXMLNode *psOption, const char *pszValue,
                       const char *pszName, const char *pszOptionType,
                       bool bAsDouble)
{
    bool bOK = true;
    const char *pszMin = QOXGetXMLValue(psOption, "min", nullptr);
    const char *pszMax = QOXGetXMLValue(psOption, "max", nullptr);
    if (pszMin != nullptr &&
        (bAsDouble ? QOXAtof(pszValue) < QOXAtof(pszMin)
                   : atoi(pszValue) < atoi(pszMin)))
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "'%s' is an unexpected value for %s %s that should be >= %s.",
                 pszValue, pszName, pszOptionType, pszMin);
        bOK = false;
    }
    if (pszMax != nullptr &&
        (bAsDouble ? QOXAtof(pszValue) > QOXAtof(pszMax)
                   : atoi(pszValue) > atoi(pszMax)))
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "'%s' is an unexpected value for %s %s that should be <= %s.",
                 pszValue, pszName, pszOptionType, pszMax);
        bOK = false;
    }
    return bOK;
}

/* Checks one value against its declaration; false after a warning. */
bool ValidateValue(const QOXXMLNode *psOption, const char *pszName,
                   const char *pszValue, const char *pszOptionType,
                   const char *pszContainer)
{
    const char *pszType = QOXGetXMLValue(psOption, "type", nullptr);
    if (pszType == nullptr)
    {
        QOXError(QE_Warning, QOXE_Unsupported, "%s : no type for %s %s.",
                 pszContainer, pszName, pszOptionType);
        return true;
    }

    if (EQUAL(pszType, "int") || EQUAL(pszType, "integer"))
    {
        if (!HasOnlyCharacters(pszValue, "+-"))
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "'%s' is an unexpected value for %s %s of type int.",
                     pszValue, pszName, pszOptionType);
            return false;
        }
        return ValueWithinBounds(psOption, pszValue, pszName, pszOptionType,
                                 false);
    }
    if (EQUAL(pszType, "unsigned int"))
    {
        if (!HasOnlyCharacters(pszValue, "+"))
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "'%s' is an unexpected value for %s %s of type unsigned "
                     "int.",
                     pszValue, pszName, pszOptionType);
            return false;
        }
        return ValueWithinBounds(psOption, pszValue, pszName, pszOptionType,
                                 false);
    }
    if (EQUAL(pszType, "float"))
    {
        char *pszEnd = nullptr;
        QOXStrtod(pszValue, &pszEnd);
        if (pszEnd == nullptr || *pszEnd != '\0' || pszEnd == pszValue)
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "'%s' is an unexpected value for %s %s of type float.",
                     pszValue, pszName, pszOptionType);
            return false;
        }
        return ValueWithinBounds(psOption, pszValue, pszName, pszOptionType,
                                 true);
    }
    if (EQUAL(pszType, "boolean"))
    {
        if (!(EQUAL(pszValue, "ON") || EQUAL(pszValue, "TRUE") ||
              EQUAL(pszValue, "YES") || EQUAL(pszValue, "OFF") ||
              EQUAL(pszValue, "FALSE") || EQUAL(pszValue, "NO")))
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "'%s' is an unexpected value for %s %s of type boolean.",
                     pszValue, pszName, pszOptionType);
            return false;
        }
        return true;
    }
    if (EQUAL(pszType, "string-select"))
    {
        if (!ValueInSelection(psOption, pszValue))
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "'%s' is an unexpected value for %s %s of type "
                     "string-select.",
                     pszValue, pszName, pszOptionType);
            return false;
        }
        return true;
    }
    if (EQUAL(pszType, "string"))
    {
        const char *pszMaxSize = QOXGetXMLValue(psOption, "maxsize", nullptr);
        if (pszMaxSize != nullptr)
        {
            const int nLen = static_cast<int>(strlen(pszValue));
            const int nMaxSize = atoi(pszMaxSize);
            if (nLen > nMaxSize)
            {
                QOXError(QE_Warning, QOXE_Unsupported,
                         "'%s' is of size %d, whereas maximum size for %s %s "
                         "is %d.",
                         pszValue, nLen, pszName, pszOptionType, nMaxSize);
                return false;
            }
        }
        return true;
    }

    QOXError(QE_Warning, QOXE_Unsupported,
             "%s : type '%s' for %s %s is not recognized.", pszContainer,
             pszType, pszName, pszOptionType);
    return true;
}

}  // namespace

int VOXACheckOptionsAgainstList(const char *pszOptionList,
                                QSLConstList papszOptionsToValidate,
                                const char *pszErrorMessageOptionType,
                                const char *pszErrorMessageContainerName)
{
    if (papszOptionsToValidate == nullptr ||
        papszOptionsToValidate[0] == nullptr || pszOptionList == nullptr)
        return TRUE;

    QOXXMLTreeCloser oTree;
    {
        // An unreadable list is reported once, by the warning below.
        QOXErrorStateKeeper oKeeper;
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        oTree.reset(QOXParseXMLString(pszOptionList));
    }
    if (oTree == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Could not parse %s list of %s. Assuming options are valid.",
                 pszErrorMessageOptionType, pszErrorMessageContainerName);
        return TRUE;
    }
    // The option list is the document element, whatever its name.
    const QOXXMLNode *psRoot = oTree.getDocumentElement();
    if (psRoot == nullptr)
        psRoot = oTree.get();

    const bool bValidateUnknownOpenOptions =
        !EQUAL(pszErrorMessageOptionType, "open option") ||
        QOXFetchBool(papszOptionsToValidate, "VALIDATE_OPEN_OPTIONS", true);

    bool bRet = true;
    for (int i = 0; papszOptionsToValidate[i] != nullptr; ++i)
    {
        char *pszKey = nullptr;
        const char *pszValue =
            QOXParseNameValue(papszOptionsToValidate[i], &pszKey);
        if (pszKey == nullptr)
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "%s '%s' is not formatted with the key=value format",
                     pszErrorMessageOptionType, papszOptionsToValidate[i]);
            bRet = false;
            continue;
        }
        const QOXString osKey(pszKey);
        VUQFree(pszKey);

        if (EQUAL(osKey.c_str(), "VALIDATE_OPEN_OPTIONS"))
            continue;

        const bool bMayBeUnknown = osKey[0] == '@';
        const char *pszName = osKey.c_str() + (bMayBeUnknown ? 1 : 0);

        const QOXXMLNode *psOption = FindOptionNode(psRoot, pszName);
        if (psOption == nullptr)
        {
            if (!bMayBeUnknown && bValidateUnknownOpenOptions)
            {
                QOXError(QE_Warning, QOXE_Unsupported, "%s does not support %s %s",
                         pszErrorMessageContainerName, pszErrorMessageOptionType,
                         pszName);
                bRet = false;
            }
            continue;
        }

        if (!ValidateValue(psOption, pszName, pszValue,
                           pszErrorMessageOptionType,
                           pszErrorMessageContainerName))
            bRet = false;
    }
    return bRet ? TRUE : FALSE;
}

int QOX_STDCALL VOXAValidateCreationOptions(VOXADriverH hDriver,
                                            QSLConstList papszCreationOptions)
{
    VALIDATE_POINTER1(hDriver, "VOXAValidateCreationOptions", FALSE);
    return VOXAFlatCall(
        "VOXAValidateCreationOptions", FALSE,
        [&]
        {
            VOXADriver *poDriver = VOXADriver::FromHandle(hDriver);
            // APPEND_SUBDATASET is understood by the creation itself.
            QOXStringList aosOptions(papszCreationOptions);
            if (aosOptions.FetchNameValue("APPEND_SUBDATASET") != nullptr)
                aosOptions.SetNameValue("APPEND_SUBDATASET", nullptr);
            const QOXString osDriver =
                QOXOPrintf("driver %s", poDriver->GetDescription());
            return VOXACheckOptionsAgainstList(
                poDriver->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST),
                aosOptions.List(), "creation option", osDriver.c_str());
        });
}

int QOX_STDCALL VOXAValidateOpenOptions(VOXADriverH hDriver,
                                        QSLConstList papszOpenOptions)
{
    VALIDATE_POINTER1(hDriver, "VOXAValidateOpenOptions", FALSE);
    return VOXAFlatCall(
        "VOXAValidateOpenOptions", FALSE,
        [&]
        {
            VOXADriver *poDriver = VOXADriver::FromHandle(hDriver);
            const QOXString osDriver =
                QOXOPrintf("driver %s", poDriver->GetDescription());
            return VOXACheckOptionsAgainstList(
                poDriver->GetMetadataItem(VOXA_DMD_OPENOPTIONLIST),
                papszOpenOptions, "open option", osDriver.c_str());
        });
}
