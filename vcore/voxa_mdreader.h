/*
 * voxa_mdreader.h: the side files that satellite products carry beside
 * their images: RPB and "_RPC.TXT" camera models and IMD keyword files.
 */
#ifndef VOXA_MDREADER_H_INCLUDED
#define VOXA_MDREADER_H_INCLUDED

#include "qox_error.h"
#include "qox_port.h"
#include "qox_string.h"

#include <cstdint>
#include <string>

/* Readers: a new name=value list the caller frees with QSLDestroy, or null
 * when the file cannot be read or lacks a required item (reported). */

/** RPC items from an RPB keyword file. */
char QOX_DLL **VOXAParseRpbKeywordFile(const QOXString &osFilePath);
/** RPC items from a "_RPC.TXT" file of "NAME: value" lines. */
char QOX_DLL **VOXAParseRpcTextFile(const QOXString &osFilePath);
/** All items of an IMD keyword file, version AA upgraded. */
char QOX_DLL **VOXAParseImdKeywordFile(const QOXString &osFilePath);

/** Turns the item layout of an IMD file of version "AA" into that of
 * version "R", in place. True when the list has a version item. */
bool QOX_DLL VOXAUpgradeImdVersionAA(char ***ppapszIMD);

/* Writers: the side file's name comes from the image path. A null RPC list
 * deletes the side file. The given list is never changed. */

/** Writes image.RPB. */
QOXErr QOX_DLL VOXASaveRpbKeywordFile(const QOXString &osImagePath,
                                      QSLConstList papszRPC);
/** Writes image_RPC.TXT (the path must have a '.'). */
QOXErr QOX_DLL VOXASaveRpcTextFile(const QOXString &osImagePath,
                                   QSLConstList papszRPC);
/** Writes image.IMD from a non-null list of dotted GROUP.name items. */
QOXErr QOX_DLL VOXASaveImdKeywordFile(const QOXString &osImagePath,
                                      QSLConstList papszIMD);

/* ---- satellite metadata readers ---- */

class VOXAMultiDomainMetadata;
typedef struct QOXXMLNode QOXXMLNode;

/* Reader selection flags of VOXAMDReaderManager::GetReader(). */
#define MDRF_DIGITALGLOBE 0x00000001
#define MDRF_GEOEYE 0x00000002
#define MDRF_ORBVIEW 0x00000004
#define MDRF_PLEIADES 0x00000008
#define MDRF_SPOT 0x00000010
#define MDRF_RESURSDK1 0x00000020
#define MDRF_LANDSAT 0x00000040
#define MDRF_RAPIDEYE 0x00000080
#define MDRF_KOMPSAT 0x00000100
#define MDRF_EROS 0x00000200
#define MDRF_ALOS 0x00000400
#define MDRF_ALL 0x000007FF

/* Item names of the normalised domains. */
#define MD_DOMAIN_IMD "IMD"
#define MD_DOMAIN_RPC "RPC"
#define MD_DOMAIN_IMAGERY "IMAGERY"
#define MD_DOMAIN_DEFAULT ""
#define MD_NAME_SATELLITE "SATELLITEID"
#define MD_NAME_CLOUDCOVER "CLOUDCOVER"
#define MD_NAME_ACQDATETIME "ACQUISITIONDATETIME"
#define MD_NAME_MDTYPE "METADATATYPE"
#define MD_CLOUDCOVER_NA "999"
#define MD_DATETIMEFORMAT "%Y-%m-%d %H:%M:%S"

/**
 * Reader of the side files of one satellite product family. The
 * constructor finds the files (from the image path and the sibling list,
 * neither kept); the files are read once, on the first question.
 */
class QOX_DLL VOXAMDReaderBase
{
  public:
    VOXAMDReaderBase(const char *pszPath, char **papszSiblingFiles);
    virtual ~VOXAMDReaderBase();

    VOXAMDReaderBase(const VOXAMDReaderBase &) = delete;
    VOXAMDReaderBase &operator=(const VOXAMDReaderBase &) = delete;

    /** The reader's list of the default, "IMD", "RPC" or "IMAGERY" domain,
     * or null; owned by the reader, valid until it is destroyed. */
    virtual char **GetMetadataDomain(const char *pszDomain);
    /** Merges the four lists into the store; false for a null store. */
    virtual bool FillMetadata(VOXAMultiDomainMetadata *poMDMD);
    /** True when the side files that identify the product were found. */
    virtual bool HasRequiredFiles() const = 0;
    /** The side files found; the caller frees the list with QSLDestroy. */
    virtual char **GetMetadataFiles() const = 0;

  protected:
    virtual void LoadMetadata();
    /** Seconds since 1970 (UTC) of a time text; 0 when it does not parse. */
    virtual int64_t GetAcquisitionTimeFromString(const char *pszDateTime);
    /** Flattens an XML subtree into name=value items. */
    virtual char **ReadXMLToList(QOXXMLNode *psNode, char **papszList,
                                 const char *pszName = "");
    virtual char **AddXMLNameValueToList(char **papszList, const char *pszName,
                                         const char *pszValue);

    /** Appends "ACQUISITIONDATETIME" for the time text to the IMAGERY list. */
    void AddAcquisitionTime(const char *pszDateTime);

    /** What a flattening keeps: the base keeps everything; DIMAP version 1
     * products drop attributes, texts without a name and one subtree. */
    struct XMLFlattenRules
    {
        bool bTextNeedsPrefix = false;
        bool bAttributes = true;
        const char *pszSkippedElement = nullptr;
    };
    char **ReadXMLToListWithRules(QOXXMLNode *psNode, char **papszList,
                                  const char *pszName,
                                  const XMLFlattenRules &sRules);

    char **m_papszIMDMD = nullptr;
    char **m_papszRPCMD = nullptr;
    char **m_papszIMAGERYMD = nullptr;
    char **m_papszDEFAULTMD = nullptr;
    bool m_bIsMetadataLoad = false;

  private:
    char **ReadXMLToListLevel(QOXXMLNode *psNode, char **papszList,
                              const char *pszName, int nDepth,
                              const XMLFlattenRules &sRules);
};

/** Finds the reader of the product an image belongs to. */
class QOX_DLL VOXAMDReaderManager
{
  public:
    VOXAMDReaderManager();
    virtual ~VOXAMDReaderManager();

    VOXAMDReaderManager(const VOXAMDReaderManager &) = delete;
    VOXAMDReaderManager &operator=(const VOXAMDReaderManager &) = delete;

    /** The first reader selected by nType that recognises the product, or
     * null. Owned by the manager, valid until it is destroyed or asked
     * again. */
    virtual VOXAMDReaderBase *GetReader(const char *pszPath,
                                        char **papszSiblingFiles,
                                        unsigned int nType = MDRF_ALL);

  private:
    VOXAMDReaderBase *m_pReader = nullptr;
};

/** The text without one leading and one trailing cChar (each only when
 * present). */
QOXString QOX_DLL VOXATrimEnclosingChar(const QOXString &osText, char cChar);
/** VOXATrimEnclosingChar with '"' and then with '\''. */
QOXString QOX_DLL VOXATrimQuoteMarks(const QOXString &osText);
/** True when the first nBufferSize bytes of the file contain the text. */
bool QOX_DLL VOXAFileHeaderContains(const char *pszFileName,
                                    const char *pszNeedle, size_t nBufferSize);

#endif /* VOXA_MDREADER_H_INCLUDED */
