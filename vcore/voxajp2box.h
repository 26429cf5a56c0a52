/*
 * voxajp2box.h: boxes of the JPEG 2000 file format (JP2 and JPX family),
 * walked in a file or built in memory for writing.
 */
#ifndef VOXAJP2BOX_H_INCLUDED
#define VOXAJP2BOX_H_INCLUDED

#include "qox_port.h"
#include "qox_vuq.h"

#include <cstdio>

/**
 * One box of a JPEG 2000 file. As a reader it walks the box sequence of an
 * open file, one header at a time, into super boxes and out again; as a
 * writer it holds a type and its data bytes.
 *
 * Several readers may share one file handle as long as they are used in
 * turn: every read but ReadBox() positions the file itself.
 */
class QOX_DLL VOXAJP2Box
{
  public:
    /** Reader over an open file (not owned, never closed); no current
     * box. A null file makes a box to be built in memory. */
    explicit VOXAJP2Box(VUQLFILE *fp = nullptr);
    ~VOXAJP2Box();

    VOXAJP2Box(const VOXAJP2Box &) = delete;
    VOXAJP2Box &operator=(const VOXAJP2Box &) = delete;

    /* Reading: true on success. After a failure no box is current (the
     * type is empty). */
    int SetOffset(VIntBig nNewOffset);
    int ReadBox();
    int ReadFirst();
    int ReadNext();
    int ReadFirstChild(VOXAJP2Box *poSuperBox);
    int ReadNextChild(VOXAJP2Box *poSuperBox);

    /** True for "asoc", "jp2h" and "res " (without regard to case). */
    int IsSuperBox();

    VIntBig GetDataLength() const;
    /** The whole data of the current box followed by one NUL byte, or null
     * (boxes over 100 MiB are refused). The caller frees it with VUQFree. */
    unsigned char *ReadBoxData();

    /** Prints the box and the children of a super box to fpOut (standard
     * output when null). Returns 0. */
    int DumpReadable(FILE *fpOut, int nIndentLevel = 0);

    /** Type of the current box, empty when none; owned by the box. */
    const char *GetType() const
    {
        return m_szBoxType;
    }
    /** UUID of the current "uuid" box (16 bytes), owned by the box. */
    const unsigned char *GetUUID() const
    {
        return m_abyUUID;
    }
    VIntBig GetBoxOffset() const
    {
        return m_nBoxOffset;
    }
    VIntBig GetBoxLength() const
    {
        return m_nBoxLength;
    }
    VIntBig GetDataOffset() const
    {
        return m_nDataOffset;
    }
    VUQLFILE *GetFILE()
    {
        return m_fpVUQL;
    }

    /* Building. */
    void SetType(const char *pszType);
    void SetWritableData(int nLength, const unsigned char *pabyData);
    void AppendWritableData(int nLength, const void *pData);
    void AppendUInt32(uint32_t nVal);
    void AppendUInt16(uint16_t nVal);
    void AppendUInt8(uint8_t nVal);
    /** The data of a box being built, owned by the box. */
    const unsigned char *GetWritableData() const
    {
        return m_pabyData;
    }

    /* Creators: the caller deletes the new box. Children are copied, not
     * consumed. */
    static VOXAJP2Box *CreateSuperBox(const char *pszType, int nCount,
                                      const VOXAJP2Box *const *papoBoxes);
    static VOXAJP2Box *CreateAsocBox(int nCount,
                                     const VOXAJP2Box *const *papoBoxes);
    static VOXAJP2Box *CreateLblBox(const char *pszLabel);
    static VOXAJP2Box *CreateLabelledXMLAssoc(const char *pszLabel,
                                              const char *pszXML);
    static VOXAJP2Box *CreateUUIDBox(const unsigned char *pabyUUID,
                                     int nDataSize,
                                     const unsigned char *pabyData);

  private:
    VUQLFILE *m_fpVUQL = nullptr;
    char m_szBoxType[5] = {0, 0, 0, 0, 0};
    VIntBig m_nBoxOffset = -1;
    VIntBig m_nBoxLength = 0;
    VIntBig m_nDataOffset = -1;
    unsigned char m_abyUUID[16] = {};
    unsigned char *m_pabyData = nullptr;

    int DumpReadableAtDepth(FILE *fpOut, int nIndentLevel, int nDepth);
    VIntBig GetBoxEnd() const;
};

/* UUIDs of the boxes the library knows, in file order. */
extern const unsigned char QOX_DLL VOXAJP2_UUID_GEOTIFF[16];
extern const unsigned char QOX_DLL VOXAJP2_UUID_MSIG[16];
extern const unsigned char QOX_DLL VOXAJP2_UUID_XMP[16];

#endif /* VOXAJP2BOX_H_INCLUDED */
