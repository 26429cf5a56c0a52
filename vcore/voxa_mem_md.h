/*
 * voxa_mem_md.h: the multidimensional model held in process memory: a
 * tree of groups, dimensions, arrays and attributes created by the caller
 * and kept while some holder keeps them. The "MEM" driver builds its
 * multidimensional datasets on it; other drivers use the group and the
 * attribute as plain in-memory holders. Arrays can also present memory
 * that the caller owns, with the caller's byte strides, without copying.
 *
 * Children of a group are listed in byte-wise name order, not in creation
 * order. No object takes a lock: a tree is used by one thread at a time.
 */
#ifndef VOXA_MEM_MD_H_INCLUDED
#define VOXA_MEM_MD_H_INCLUDED

#include "voxa_multidim.h"

#include <map>

/* ------------------------------------------------------------------------ */
/*      MEMGroup                                                            */
/* ------------------------------------------------------------------------ */

class QOX_DLL MEMGroup : public VOXAGroup
{
    std::map<std::string, std::shared_ptr<VOXAGroup>> m_oMapGroups{};
    std::map<std::string, std::shared_ptr<VOXAMDArray>> m_oMapMDArrays{};
    std::map<std::string, std::shared_ptr<VOXAAttribute>> m_oMapAttributes{};
    std::map<std::string, std::shared_ptr<VOXADimension>> m_oMapDimensions{};

  public:
    /** A null name counts as empty; an empty parent name makes a root
     * group. */
    MEMGroup(const std::string &osParentName, const char *pszName);
    /* Copies share the children with the group they were made from. */
    MEMGroup(const MEMGroup &) = default;
    MEMGroup(MEMGroup &&) = default;
    MEMGroup &operator=(const MEMGroup &) = default;
    MEMGroup &operator=(MEMGroup &&) = default;
    ~MEMGroup() override;

    std::shared_ptr<VOXAAttribute>
    GetAttribute(const std::string &osName) const override;
    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override;
    /** The attribute's parent name is the group's full name followed by
     * "/_GLOBAL_" ("/_GLOBAL_" for the root). */
    std::shared_ptr<VOXAAttribute>
    CreateAttribute(const std::string &osName,
                    const std::vector<uint64_t> &anDimensions,
                    const VOXAExtendedDataType &oDataType,
                    QSLConstList papszOptions = nullptr) override;

    std::vector<std::string>
    GetMDArrayNames(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAMDArray>
    OpenMDArray(const std::string &osName,
                QSLConstList papszOptions = nullptr) const override;
    std::vector<std::string>
    GetGroupNames(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAGroup>
    OpenGroup(const std::string &osName,
              QSLConstList papszOptions = nullptr) const override;
    std::vector<std::shared_ptr<VOXADimension>>
    GetDimensions(QSLConstList papszOptions = nullptr) const override;

    std::shared_ptr<VOXAGroup>
    CreateGroup(const std::string &osName,
                QSLConstList papszOptions = nullptr) override;
    std::shared_ptr<VOXADimension>
    CreateDimension(const std::string &osName, const std::string &osType,
                    const std::string &osDirection, uint64_t nSize,
                    QSLConstList papszOptions = nullptr) override;
    /** With "DATAPOINTER" (an address as written by QOXPrintPointer) the
     * array presents that memory, which stays the caller's; "STRIDES"
     * then gives one byte stride per dimension, comma-separated. */
    std::shared_ptr<VOXAMDArray> CreateMDArray(
        const std::string &osName,
        const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
        const VOXAExtendedDataType &oDataType,
        QSLConstList papszOptions = nullptr) override;
};

/* ------------------------------------------------------------------------ */
/*      MEMDimension                                                        */
/* ------------------------------------------------------------------------ */

class QOX_DLL MEMDimension : public VOXADimension
{
    std::weak_ptr<VOXAMDArray> m_poIndexingVariable{};

  public:
    MEMDimension(const std::string &osParentName, const std::string &osName,
                 const std::string &osType, const std::string &osDirection,
                 uint64_t nSize);
    ~MEMDimension() override;

    /** Null once every holder of the indexing array let it go. */
    std::shared_ptr<VOXAMDArray> GetIndexingVariable() const override;
    /** Not kept alive by the dimension; null clears it. Always true. */
    bool SetIndexingVariable(
        std::shared_ptr<VOXAMDArray> poIndexingVariable) override;
};

/* ------------------------------------------------------------------------ */
/*      MEMAbstractMDArray                                                  */
/* ------------------------------------------------------------------------ */

/** Values of an array or attribute in memory, with one byte stride per
 * dimension (dense, last dimension fastest, unless the caller's memory
 * and strides are given to Init). */
class QOX_DLL MEMAbstractMDArray : virtual public VOXAAbstractMDArray
{
  public:
    /** One level of the strided copy: remaining iterations, the current
     * source and destination addresses and their byte steps. */
    struct StackReadWrite
    {
        size_t nIters = 0;
        const uint8_t *src_ptr = nullptr;
        uint8_t *dst_ptr = nullptr;
        ptrdiff_t src_inc_offset = 0;
        ptrdiff_t dst_inc_offset = 0;
    };

  private:
    std::vector<std::shared_ptr<VOXADimension>> m_aoDims;
    size_t m_nTotalSize = 0;
    uint8_t *m_pabyArray = nullptr;
    bool m_bOwnArray = false;
    std::vector<ptrdiff_t> m_anStrides{};

    void ReadWrite(bool bIsWrite, const size_t *count,
                   std::vector<StackReadWrite> &stack,
                   const VOXAExtendedDataType &srcType,
                   const VOXAExtendedDataType &dstType) const;

  protected:
    VOXAExtendedDataType m_oType;
    bool m_bWritable = true;
    bool m_bModified = false;

    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;
    /** "Non updatable object" after SetWritable(false). */
    bool IWrite(const uint64_t *arrayStartIdx, const size_t *count,
                const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                const VOXAExtendedDataType &bufferDataType,
                const void *pSrcBuffer) override;

  public:
    MEMAbstractMDArray(
        const std::string &osParentName, const std::string &osName,
        const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
        const VOXAExtendedDataType &oType);
    ~MEMAbstractMDArray() override;

    MEMAbstractMDArray(const MEMAbstractMDArray &) = delete;
    MEMAbstractMDArray &operator=(const MEMAbstractMDArray &) = delete;

    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_aoDims;
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_oType;
    }

    /** Attaches pData (left to the caller) or allocates zero-filled memory
     * of its own; anStrides, when given, holds one byte stride per
     * dimension. False after a report on failure. */
    bool Init(uint8_t *pData = nullptr,
              const std::vector<ptrdiff_t> &anStrides = {});

    void SetWritable(bool bWritable)
    {
        m_bWritable = bWritable;
    }
    /** Set by every accepted write. */
    bool IsModified() const
    {
        return m_bModified;
    }
    void SetModified(bool bModified)
    {
        m_bModified = bModified;
    }
};

/* ------------------------------------------------------------------------ */
/*      MEMMDArray                                                          */
/* ------------------------------------------------------------------------ */

class QOX_DLL MEMMDArray : public MEMAbstractMDArray, public VOXAMDArray
{
    std::map<std::string, std::shared_ptr<VOXAAttribute>> m_oMapAttributes{};
    std::string m_osUnit{};
    std::shared_ptr<ZEKSpatialReference> m_poSRS{};
    uint8_t *m_pabyNoData = nullptr;
    double m_dfScale = 1.0;
    double m_dfOffset = 0.0;
    bool m_bHasScale = false;
    bool m_bHasOffset = false;
    VOXADataType m_eOffsetStorageType = VDT_Unknown;
    VOXADataType m_eScaleStorageType = VDT_Unknown;
    std::string m_osFilename{};

  protected:
    MEMMDArray(const std::string &osParentName, const std::string &osName,
               const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
               const VOXAExtendedDataType &oType);

  public:
    /** A new array inside a shared pointer that it is told about; Init
     * must still be called before its values are used. */
    static std::shared_ptr<MEMMDArray>
    Create(const std::string &osParentName, const std::string &osName,
           const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
           const VOXAExtendedDataType &oType);
    ~MEMMDArray() override;

    MEMMDArray(const MEMMDArray &) = delete;
    MEMMDArray &operator=(const MEMMDArray &) = delete;

    std::shared_ptr<VOXAAttribute>
    GetAttribute(const std::string &osName) const override;
    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override;
    std::shared_ptr<VOXAAttribute>
    CreateAttribute(const std::string &osName,
                    const std::vector<uint64_t> &anDimensions,
                    const VOXAExtendedDataType &oDataType,
                    QSLConstList papszOptions = nullptr) override;

    bool IsWritable() const override
    {
        return m_bWritable;
    }
    const std::string &GetFilename() const override
    {
        return m_osFilename;
    }

    const std::string &GetUnit() const override
    {
        return m_osUnit;
    }
    bool SetUnit(const std::string &osUnit) override;
    /** Keeps a clone. */
    bool SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override;

    const void *GetRawNoDataValue() const override;
    bool SetRawNoDataValue(const void *pRawNoData) override;

    double GetOffset(bool *pbHasOffset = nullptr,
                     VOXADataType *peStorageType = nullptr) const override;
    double GetScale(bool *pbHasScale = nullptr,
                    VOXADataType *peStorageType = nullptr) const override;
    bool SetOffset(double dfOffset,
                   VOXADataType eStorageType = VDT_Unknown) override;
    bool SetScale(double dfScale,
                  VOXADataType eStorageType = VDT_Unknown) override;
};

/* ------------------------------------------------------------------------ */
/*      MEMAttribute                                                        */
/* ------------------------------------------------------------------------ */

/** Writable in-memory attribute over anonymous dimensions "dim0",
 * "dim1"... */
class QOX_DLL MEMAttribute : public MEMAbstractMDArray, public VOXAAttribute
{
  protected:
    MEMAttribute(const std::string &osParentName, const std::string &osName,
                 const std::vector<uint64_t> &anDimensions,
                 const VOXAExtendedDataType &oType);

  public:
    /** A new attribute inside a shared pointer that it is told about,
     * with zero-filled values; null after a report on failure. */
    static std::shared_ptr<MEMAttribute>
    Create(const std::string &osParentName, const std::string &osName,
           const std::vector<uint64_t> &anDimensions,
           const VOXAExtendedDataType &oType);
    ~MEMAttribute() override;

    MEMAttribute(const MEMAttribute &) = delete;
    MEMAttribute &operator=(const MEMAttribute &) = delete;
};

#endif /* VOXA_MEM_MD_H_INCLUDED */
