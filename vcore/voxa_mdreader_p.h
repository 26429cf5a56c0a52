/*
 * voxa_mdreader_p.h: the readers of the side files of each satellite
 * product family, constructed by VOXAMDReaderManager.
 */
#ifndef VOXA_MDREADER_P_H_INCLUDED
#define VOXA_MDREADER_P_H_INCLUDED

#include "voxa_mdreader.h"

#include <cstdint>

/** Seconds since 1970 (UTC) of calendar fields (month 1-12); -1 for a
 * month outside 1-12. */
int64_t VOXAMDReaderTimeFromFields(int nYear, int nMonth, int nDay, int nHour,
                                   int nMin, int nSec);

/** The path of the file named (without case, when a sibling list is given,
 * taking the list's spelling) in the directory, or empty. */
QOXString VOXAMDReaderFindFile(const QOXString &osDir, const QOXString &osName,
                               const char *pszExt, char **papszSiblingFiles);
/** The path when the file exists (or is in the sibling list), else empty. */
QOXString VOXAMDReaderCheckFile(const QOXString &osPath,
                                char **papszSiblingFiles);

/** DigitalGlobe: IMD and RPB side files, or an XML file with "<isd>". */
class VOXAMDReaderDigitalGlobe : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderDigitalGlobe(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderDigitalGlobe() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

    /** The items of an IMD element, or null. The caller frees the list. */
    char **ReadImdElement(QOXXMLNode *psNode);
    /** The RPC items of an RPB element, or null. The caller frees it. */
    char **ReadRpbElement(QOXXMLNode *psNode);

  protected:
    void LoadMetadata() override;

    QOXString m_osXMLSourceFilename{};
    QOXString m_osIMDSourceFilename{};
    QOXString m_osRPBSourceFilename{};
};

/** OrbView: a PVL file and an RPC text file. */
class VOXAMDReaderOrbView : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderOrbView(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderOrbView() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

  protected:
    void LoadMetadata() override;

    QOXString m_osIMDSourceFilename{};
    QOXString m_osRPBSourceFilename{};
};

/** GeoEye: an indented metadata text file and an RPC text file. */
class VOXAMDReaderGeoEye : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderGeoEye(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderGeoEye() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

    /** The items of an indented metadata file; the caller frees them. */
    static char **ParseIndentedMetadata(const char *pszFileName);

  protected:
    void LoadMetadata() override;
    int64_t GetAcquisitionTimeFromString(const char *pszDateTime) override;

    QOXString m_osIMDSourceFilename{};
    QOXString m_osRPBSourceFilename{};
};

/** Landsat: an MTL keyword file. */
class VOXAMDReaderLandsat : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderLandsat(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderLandsat() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

  protected:
    void LoadMetadata() override;

    QOXString m_osIMDSourceFilename{};
};

/** Resurs-DK1: an XML file with "<MSP_ROOT>". */
class VOXAMDReaderResursDK1 : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderResursDK1(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderResursDK1() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

  protected:
    void LoadMetadata() override;
    int64_t GetAcquisitionTimeFromString(const char *pszDateTime) override;
    char **AddXMLNameValueToList(char **papszList, const char *pszName,
                                 const char *pszValue) override;

    QOXString m_osXMLSourceFilename{};
};

/** RapidEye: a "_metadata.xml" file of "re:EarthObservation". */
class VOXAMDReaderRapidEye : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderRapidEye(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderRapidEye() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

  protected:
    void LoadMetadata() override;

    QOXString m_osXMLSourceFilename{};
};

/** Kompsat: a tabbed TXT file and an RPC text file. */
class VOXAMDReaderKompsat : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderKompsat(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderKompsat() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

    /** The items of a tabbed metadata file; the caller frees them. */
    static char **ParseTabbedMetadata(const char *pszFileName);

  protected:
    void LoadMetadata() override;
    int64_t GetAcquisitionTimeFromString(const char *pszDateTime) override;

    QOXString m_osIMDSourceFilename{};
    QOXString m_osRPBSourceFilename{};
};

/** EROS: a pass file and an RPC text file. */
class VOXAMDReaderEROS : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderEROS(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderEROS() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

    /** The items of a pass file; the caller frees them. */
    static char **ParsePassFile(const char *pszFileName);

  protected:
    void LoadMetadata() override;
    int64_t GetAcquisitionTimeFromString(const char *pszDateTime) override;

    QOXString m_osIMDSourceFilename{};
    QOXString m_osRPBSourceFilename{};
};

/** ALOS: summary, HDR and fixed-column RPC files. */
class VOXAMDReaderALOS : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderALOS(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderALOS() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

    /** The RPC items of a fixed-column RPC file; the caller frees them. */
    static char **ParseFixedColumnRpc(const char *pszFileName);

  protected:
    void LoadMetadata() override;
    int64_t GetAcquisitionTimeFromString(const char *pszDateTime) override;

    QOXString m_osIMDSourceFilename{};
    QOXString m_osHDRSourceFilename{};
    QOXString m_osRPBSourceFilename{};
};

/** DIMAP version 2 (Pleiades): "DIM_" and "RPC_" XML files of a tile. */
class VOXAMDReaderPleiades : public VOXAMDReaderBase
{
  public:
    VOXAMDReaderPleiades(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderPleiades() override;
    bool HasRequiredFiles() const override;
    char **GetMetadataFiles() const override;

    /** A reader of the RPC XML file alone; the caller deletes it. */
    static VOXAMDReaderPleiades *CreateReaderForRPC(const char *pszRPCSourceFilename);
    /** The RPC items of the RPC XML file, or null; the caller frees them. */
    char **LoadRPCXmlFile();

  protected:
    void LoadMetadata() override;

    /* Items of the DIM file and their key forms (Pleiades or SPOT). */
    void LoadDimapItems(const char *pszSourceKey, const char *pszNumberedSource,
                        const char *pszStrip);

    QOXString m_osBaseFilename{};
    QOXString m_osIMDSourceFilename{};
    QOXString m_osRPBSourceFilename{};

  private:
    VOXAMDReaderPleiades();
};

/** DIMAP version 1 (SPOT): a "METADATA.DIM" file. */
class VOXAMDReaderSpot : public VOXAMDReaderPleiades
{
  public:
    VOXAMDReaderSpot(const char *pszPath, char **papszSiblingFiles);
    ~VOXAMDReaderSpot() override;

  protected:
    void LoadMetadata() override;
    char **ReadXMLToList(QOXXMLNode *psNode, char **papszList,
                         const char *pszName = "") override;
};

#endif /* VOXA_MDREADER_P_H_INCLUDED */
