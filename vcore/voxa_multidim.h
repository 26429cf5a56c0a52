/*
 * voxa_multidim.h: the multidimensional data model. Element types
 * (numeric, string, compound), dimensions, attributes, groups and arrays,
 * with the strided reading and writing that every array and attribute
 * shares.
 *
 * Requests give, per dimension, a start index, a count, a step in array
 * elements (0 repeats, negative walks backwards; null means 1) and a
 * buffer stride in elements of the buffer's type (null means packed,
 * last dimension fastest). Every request is validated once by
 * VOXAAbstractMDArray before a concrete class sees it in IRead/IWrite.
 *
 * Strings inside element buffers are pointers to runtime-allocated text,
 * owned by whoever owns the buffer and released element by element with
 * VOXAExtendedDataType::FreeDynamicMemory before the buffer itself.
 *
 * Groups, dimensions, attributes and arrays are handed out as shared
 * pointers. Every array or attribute is created inside a shared pointer
 * and told about it with SetSelf, so that derived views can keep it alive.
 */
#ifndef VOXA_MULTIDIM_H_INCLUDED
#define VOXA_MULTIDIM_H_INCLUDED

#include "voxa.h"
#include "qox_string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VOXADataset;
class VOXAEDTComponent;
class VOXAAttribute;
class VOXADimension;
class VOXAGroup;
class VOXAMDArray;
class ZEKLayer;
class ZEKSpatialReference;

/* ------------------------------------------------------------------------ */
/*      VOXAExtendedDataType                                                */
/* ------------------------------------------------------------------------ */

/**
 * Element type of an array or attribute: a numeric type wrapping one
 * VOXADataType, a string type (elements are char pointers, null for an
 * absent value) or a compound type (named components at byte offsets).
 * A value type, copied deeply.
 */
class QOX_DLL VOXAExtendedDataType
{
  public:
    ~VOXAExtendedDataType();

    VOXAExtendedDataType(const VOXAExtendedDataType &);
    VOXAExtendedDataType(VOXAExtendedDataType &&) noexcept;
    VOXAExtendedDataType &operator=(const VOXAExtendedDataType &);
    /** Takes name and components over; the source is left a numeric type
     * of VDT_Unknown (its subtype unchanged). */
    VOXAExtendedDataType &operator=(VOXAExtendedDataType &&) noexcept;

    /** Numeric type; VDT_Unknown gives a type of size 0. */
    static VOXAExtendedDataType Create(VOXADataType eType);
    /** Compound type. On success the components are taken over (the
     * vector is left empty); on failure it is reported, the vector is left
     * as it was and a numeric type of VDT_Unknown is returned. */
    static VOXAExtendedDataType
    Create(const std::string &osName, size_t nTotalSize,
           std::vector<std::unique_ptr<VOXAEDTComponent>> &&components);
    /** String type; a maximum length of 0 means unbounded. */
    static VOXAExtendedDataType
    CreateString(size_t nMaxStringLength = 0,
                 VOXAExtendedDataTypeSubType eSubType = VES_None);

    /** The maximum string length is not compared. */
    bool operator==(const VOXAExtendedDataType &) const;
    bool operator!=(const VOXAExtendedDataType &other) const
    {
        return !(operator==(other));
    }

    const std::string &GetName() const
    {
        return m_osName;
    }
    VOXAExtendedDataTypeClass GetClass() const
    {
        return m_eClass;
    }
    VOXADataType GetNumericDataType() const
    {
        return m_eNumericDT;
    }
    VOXAExtendedDataTypeSubType GetSubType() const
    {
        return m_eSubType;
    }
    /** Owned by the type. */
    const std::vector<std::unique_ptr<VOXAEDTComponent>> &GetComponents() const
    {
        return m_aoComponents;
    }
    /** Bytes of one element. */
    size_t GetSize() const
    {
        return m_nSize;
    }
    size_t GetMaxStringLength() const
    {
        return m_nMaxStringLength;
    }

    bool CanConvertTo(const VOXAExtendedDataType &other) const;
    /** Converts one element; reports nothing. A string stored in a string
     * target is a new allocation that the target's owner frees; what the
     * target slot held before is overwritten, not freed. */
    static bool CopyValue(const void *pSrc, const VOXAExtendedDataType &srcType,
                          void *pDst, const VOXAExtendedDataType &dstType);
    /** Frees the strings held by the element at pBuffer (the pointers in
     * it are left as they were). */
    void FreeDynamicMemory(void *pBuffer) const;
    bool NeedsFreeDynamicMemory() const;

  private:
    explicit VOXAExtendedDataType(VOXADataType eType);
    VOXAExtendedDataType(size_t nMaxStringLength,
                         VOXAExtendedDataTypeSubType eSubType);
    VOXAExtendedDataType(
        const std::string &osName, size_t nTotalSize,
        std::vector<std::unique_ptr<VOXAEDTComponent>> &&components);

    std::string m_osName{};
    VOXAExtendedDataTypeClass m_eClass = VEC_Numeric;
    VOXAExtendedDataTypeSubType m_eSubType = VES_None;
    VOXADataType m_eNumericDT = VDT_Unknown;
    std::vector<std::unique_ptr<VOXAEDTComponent>> m_aoComponents{};
    size_t m_nSize = 0;
    size_t m_nMaxStringLength = 0;
};

/** One member of a compound type. */
class QOX_DLL VOXAEDTComponent
{
  public:
    ~VOXAEDTComponent();
    VOXAEDTComponent(const std::string &osName, size_t nOffset,
                     const VOXAExtendedDataType &oType);
    VOXAEDTComponent(const VOXAEDTComponent &);
    VOXAEDTComponent &operator=(const VOXAEDTComponent &) = delete;

    bool operator==(const VOXAEDTComponent &) const;

    const std::string &GetName() const
    {
        return m_osName;
    }
    /** Bytes from the start of the record. */
    size_t GetOffset() const
    {
        return m_nOffset;
    }
    const VOXAExtendedDataType &GetType() const
    {
        return m_oType;
    }

  private:
    std::string m_osName;
    size_t m_nOffset;
    VOXAExtendedDataType m_oType;
};

/* ------------------------------------------------------------------------ */
/*      VOXARawResult                                                       */
/* ------------------------------------------------------------------------ */

/** Owning buffer of elements returned by raw attribute reads. Destruction
 * frees the strings held by the elements, then the buffer. */
class QOX_DLL VOXARawResult
{
  public:
    ~VOXARawResult();
    VOXARawResult(VOXARawResult &&) noexcept;
    VOXARawResult &operator=(VOXARawResult &&) noexcept;
    VOXARawResult(const VOXARawResult &) = delete;
    VOXARawResult &operator=(const VOXARawResult &) = delete;

    const uint8_t &operator[](size_t idx) const
    {
        return m_raw[idx];
    }
    const uint8_t *data() const
    {
        return m_raw;
    }
    /** Bytes in the buffer. */
    size_t size() const
    {
        return m_nSize;
    }
    /** Ownership of the buffer and of the strings in it passes to the
     * caller (free with VUQFree); the result is left empty. */
    uint8_t *StealData();

  protected:
    friend class VOXAAttribute;
    /** Takes the buffer (runtime allocator) over. */
    VOXARawResult(uint8_t *raw, const VOXAExtendedDataType &dt,
                  size_t nEltCount);

  private:
    void FreeMe();

    VOXAExtendedDataType m_dt;
    size_t m_nEltCount;
    size_t m_nSize;
    uint8_t *m_raw;
};

/* ------------------------------------------------------------------------ */
/*      VOXADimension                                                       */
/* ------------------------------------------------------------------------ */

/** One named axis shared by arrays; optionally indexed by a
 * one-dimensional array holding the coordinate of each index. */
class QOX_DLL VOXADimension
{
  public:
    VOXADimension(const std::string &osParentName, const std::string &osName,
                  const std::string &osType, const std::string &osDirection,
                  uint64_t nSize);
    VOXADimension(const VOXADimension &) = default;
    VOXADimension &operator=(const VOXADimension &) = default;
    virtual ~VOXADimension();

    const std::string &GetName() const
    {
        return m_osName;
    }
    const std::string &GetFullName() const
    {
        return m_osFullName;
    }
    /** Free text, such as "HORIZONTAL_X", "HORIZONTAL_Y", "VERTICAL",
     * "TEMPORAL"; may be empty. */
    const std::string &GetType() const
    {
        return m_osType;
    }
    /** Free text, such as "EAST", "NORTH", "DOWN"; may be empty. */
    const std::string &GetDirection() const
    {
        return m_osDirection;
    }
    uint64_t GetSize() const
    {
        return m_nSize;
    }

    /** Empty for this class. */
    virtual std::shared_ptr<VOXAMDArray> GetIndexingVariable() const;
    /** Fails with a report for this class. */
    virtual bool
    SetIndexingVariable(std::shared_ptr<VOXAMDArray> poIndexingVariable);

  protected:
    std::string m_osName;
    std::string m_osFullName;
    std::string m_osType;
    std::string m_osDirection;
    uint64_t m_nSize;
};

/** A dimension that refers to its indexing variable without keeping it
 * alive. */
class QOX_DLL VOXADimensionWeakIndexingVar : public VOXADimension
{
  public:
    VOXADimensionWeakIndexingVar(const std::string &osParentName,
                                 const std::string &osName,
                                 const std::string &osType,
                                 const std::string &osDirection,
                                 uint64_t nSize);
    ~VOXADimensionWeakIndexingVar() override;

    /** Empty when none was set or the array is gone. */
    std::shared_ptr<VOXAMDArray> GetIndexingVariable() const override;
    /** An empty pointer clears it. Always true. */
    bool SetIndexingVariable(
        std::shared_ptr<VOXAMDArray> poIndexingVariable) override;

  private:
    std::weak_ptr<VOXAMDArray> m_poIndexingVariable{};
};

/* ------------------------------------------------------------------------ */
/*      VOXAAbstractMDArray                                                 */
/* ------------------------------------------------------------------------ */

/**
 * Common base of arrays and attributes: a shape, an element type and
 * strided reading and writing. Always inherited virtually.
 */
class QOX_DLL VOXAAbstractMDArray
{
  protected:
    std::string m_osName{};
    std::string m_osFullName{};
    std::weak_ptr<VOXAAbstractMDArray> m_pSelf{};

    VOXAAbstractMDArray(const std::string &osParentName,
                        const std::string &osName);

    /** Records the shared pointer that owns this object. */
    void SetSelf(const std::shared_ptr<VOXAAbstractMDArray> &self)
    {
        m_pSelf = self;
    }

    /** Validates a request. Null arrayStep/bufferStride are pointed at
     * defaults built in the two scratch vectors. With a non-null
     * buffer_alloc_start, every element must lie inside
     * [buffer_alloc_start, buffer_alloc_start + buffer_alloc_size[. */
    bool CheckReadWriteParams(const uint64_t *arrayStartIdx,
                              const size_t *count, const int64_t *&arrayStep,
                              const ptrdiff_t *&bufferStride,
                              const VOXAExtendedDataType &bufferDataType,
                              const void *buffer,
                              const void *buffer_alloc_start,
                              size_t buffer_alloc_size,
                              std::vector<int64_t> &tmp_arrayStep,
                              std::vector<ptrdiff_t> &tmp_bufferStride) const;

    /** Called with a validated request and non-null steps and strides
     * (all may be null for an array without dimensions). */
    virtual bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
                       const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                       const VOXAExtendedDataType &bufferDataType,
                       void *pDstBuffer) const = 0;

    /** Default: "IWrite() not implemented". */
    virtual bool IWrite(const uint64_t *arrayStartIdx, const size_t *count,
                        const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                        const VOXAExtendedDataType &bufferDataType,
                        const void *pSrcBuffer);

  public:
    virtual ~VOXAAbstractMDArray();

    VOXAAbstractMDArray(const VOXAAbstractMDArray &) = default;
    VOXAAbstractMDArray &operator=(const VOXAAbstractMDArray &) = default;

    const std::string &GetName() const
    {
        return m_osName;
    }
    const std::string &GetFullName() const
    {
        return m_osFullName;
    }

    /** Product of the dimension sizes; 1 without dimensions; 0 when the
     * product overflows. */
    uint64_t GetTotalElementsCount() const;

    virtual size_t GetDimensionCount() const;
    /** Owned by the object, valid while it lives. */
    virtual const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const = 0;
    /** Owned by the object. */
    virtual const VOXAExtendedDataType &GetDataType() const = 0;
    /** Natural storage block per dimension; 0 when there is none. */
    virtual std::vector<uint64_t> GetBlockSize() const;
    /** A chunk shape of at most about nMaxChunkMemory bytes, grown from
     * the block size. */
    virtual std::vector<size_t>
    GetProcessingChunkSize(size_t nMaxChunkMemory) const;

    /** Callback of ProcessPerChunk; iCurChunk counts from 1. The start and
     * count arrays are valid only during the call. Return false to stop. */
    typedef bool (*FuncProcessPerChunkType)(VOXAAbstractMDArray *array,
                                            const uint64_t *chunkArrayStartIdx,
                                            const size_t *chunkCount,
                                            uint64_t iCurChunk,
                                            uint64_t nChunkCount,
                                            void *pUserData);

    /** Visits the request in chunks aligned on multiples of chunkSize,
     * last dimension fastest. */
    virtual bool ProcessPerChunk(const uint64_t *arrayStartIdx,
                                 const uint64_t *count,
                                 const size_t *chunkSize,
                                 FuncProcessPerChunkType pfnFunc,
                                 void *pUserData);

    virtual bool Read(const uint64_t *arrayStartIdx, const size_t *count,
                      const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                      const VOXAExtendedDataType &bufferDataType,
                      void *pDstBuffer,
                      const void *pDstBufferAllocStart = nullptr,
                      size_t nDstBufferAllocSize = 0) const;

    bool Write(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               const void *pSrcBuffer,
               const void *pSrcBufferAllocStart = nullptr,
               size_t nSrcBufferAllocSize = 0);
};

/* ------------------------------------------------------------------------ */
/*      VOXAAttribute                                                       */
/* ------------------------------------------------------------------------ */

/** A small named array attached to a group or an array, with typed
 * convenience readers and writers. */
class QOX_DLL VOXAAttribute : virtual public VOXAAbstractMDArray
{
    mutable std::string m_osCachedVal{};

  protected:
    VOXAAttribute(const std::string &osParentName, const std::string &osName);

  public:
    ~VOXAAttribute() override;

    std::vector<uint64_t> GetDimensionsSize() const;

    /** All elements in the attribute's own type; empty (no buffer) on
     * failure. */
    VOXARawResult ReadAsRaw() const;
    /** The first element as text, owned by the attribute and valid until
     * the next ReadAsString or its destruction; null on failure or for a
     * null string. */
    const char *ReadAsString() const;
    /** INT_MIN on failure. */
    int ReadAsInt() const;
    /** 0 on failure. */
    double ReadAsDouble() const;
    /** Null elements become empty strings. */
    QOXStringList ReadAsStringArray() const;
    std::vector<int> ReadAsIntArray() const;
    std::vector<double> ReadAsDoubleArray() const;

    using VOXAAbstractMDArray::Write;
    /** All elements from a buffer of the attribute's own type; nLen must
     * be the element count times the type size. */
    bool Write(const void *pabyValue, size_t nLen);
    /** The first element. */
    bool Write(const char *pszValue);
    bool WriteInt(int nVal);
    bool Write(double dfVal);
    /** All elements; the list must hold one string per element. */
    bool Write(QSLConstList papszValues);
    /** All elements; nCount must be the element count. */
    bool Write(const double *padfValues, size_t nCount);
};

/** Constant numeric attribute: a signed 32-bit or double scalar, or a
 * list of unsigned 32-bit values over one dimension "dim0". */
class QOX_DLL VOXAAttributeNumeric : public VOXAAttribute
{
    std::vector<std::shared_ptr<VOXADimension>> m_dims{};
    VOXAExtendedDataType m_dt = VOXAExtendedDataType::Create(VDT_Float64);
    int m_nValue = 0;
    double m_dfValue = 0;
    std::vector<uint32_t> m_anValuesUInt32{};

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;

  public:
    VOXAAttributeNumeric(const std::string &osParentName,
                         const std::string &osName, int nValue);
    VOXAAttributeNumeric(const std::string &osParentName,
                         const std::string &osName, double dfValue);
    VOXAAttributeNumeric(const std::string &osParentName,
                         const std::string &osName,
                         const std::vector<uint32_t> &anValues);
    ~VOXAAttributeNumeric() override;

    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override;
    const VOXAExtendedDataType &GetDataType() const override;
};

/** Constant scalar string attribute. */
class QOX_DLL VOXAAttributeString : public VOXAAttribute
{
    std::vector<std::shared_ptr<VOXADimension>> m_dims{};
    VOXAExtendedDataType m_dt;
    std::string m_osValue;

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;

  public:
    VOXAAttributeString(const std::string &osParentName,
                        const std::string &osName, const std::string &osValue,
                        VOXAExtendedDataTypeSubType eSubType = VES_None);
    ~VOXAAttributeString() override;

    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override;
    const VOXAExtendedDataType &GetDataType() const override;
};

/* ------------------------------------------------------------------------ */
/*      VOXAIHasAttribute                                                   */
/* ------------------------------------------------------------------------ */

/** Interface of the objects that hold attributes (groups and arrays). */
class QOX_DLL VOXAIHasAttribute
{
  protected:
    /** The first attribute of GetAttributes() with exactly that name. */
    std::shared_ptr<VOXAAttribute>
    GetAttributeFromAttributes(const std::string &osName) const;

  public:
    virtual ~VOXAIHasAttribute();

    virtual std::shared_ptr<VOXAAttribute>
    GetAttribute(const std::string &osName) const;
    /** Default: none. */
    virtual std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const;
    /** Default: "CreateAttribute() not implemented". */
    virtual std::shared_ptr<VOXAAttribute>
    CreateAttribute(const std::string &osName,
                    const std::vector<uint64_t> &anDimensions,
                    const VOXAExtendedDataType &oDataType,
                    QSLConstList papszOptions = nullptr);
};

/* ------------------------------------------------------------------------ */
/*      VOXAGroup                                                           */
/* ------------------------------------------------------------------------ */

/**
 * Named container of arrays, subgroups, dimensions, attributes and vector
 * layers. The base keeps no children: listing, opening and creating are
 * the subclass's; the base supplies neutral defaults and navigation by
 * slash-separated full paths.
 */
class QOX_DLL VOXAGroup : public VOXAIHasAttribute
{
  protected:
    std::string m_osName;
    std::string m_osFullName;

    /** An empty parent name makes the root group, named "/". */
    VOXAGroup(const std::string &osParentName, const std::string &osName);

    /** Opens every component of a "/"-rooted path but the last, starting
     * from this group; returns the innermost group (kept alive by
     * curGroupHolder unless it is this one) and the last component, or
     * null. */
    const VOXAGroup *
    GetInnerMostGroup(const std::string &osPathOrArrayOrDim,
                      std::shared_ptr<VOXAGroup> &curGroupHolder,
                      std::string &osLastPart) const;

  public:
    ~VOXAGroup() override;

    VOXAGroup(const VOXAGroup &) = default;
    VOXAGroup &operator=(const VOXAGroup &) = default;

    const std::string &GetName() const
    {
        return m_osName;
    }
    const std::string &GetFullName() const
    {
        return m_osFullName;
    }

    virtual std::vector<std::string>
    GetMDArrayNames(QSLConstList papszOptions = nullptr) const;
    virtual std::shared_ptr<VOXAMDArray>
    OpenMDArray(const std::string &osName,
                QSLConstList papszOptions = nullptr) const;
    virtual std::vector<std::string>
    GetGroupNames(QSLConstList papszOptions = nullptr) const;
    virtual std::shared_ptr<VOXAGroup>
    OpenGroup(const std::string &osName,
              QSLConstList papszOptions = nullptr) const;
    virtual std::vector<std::string>
    GetVectorLayerNames(QSLConstList papszOptions = nullptr) const;
    /** Owned by the group. */
    virtual ZEKLayer *
    OpenVectorLayer(const std::string &osName,
                    QSLConstList papszOptions = nullptr) const;
    virtual std::vector<std::shared_ptr<VOXADimension>>
    GetDimensions(QSLConstList papszOptions = nullptr) const;

    virtual std::shared_ptr<VOXAGroup>
    CreateGroup(const std::string &osName,
                QSLConstList papszOptions = nullptr);
    virtual std::shared_ptr<VOXADimension>
    CreateDimension(const std::string &osName, const std::string &osType,
                    const std::string &osDirection, uint64_t nSize,
                    QSLConstList papszOptions = nullptr);
    virtual std::shared_ptr<VOXAMDArray> CreateMDArray(
        const std::string &osName,
        const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
        const VOXAExtendedDataType &oDataType,
        QSLConstList papszOptions = nullptr);

    /** Copies the content of poSrcGroup into this group. */
    virtual bool CopyFrom(const std::shared_ptr<VOXAGroup> &poDstRootGroup,
                          VOXADataset *poSrcDS,
                          const std::shared_ptr<VOXAGroup> &poSrcGroup,
                          bool bStrict, uint64_t &nCurCost,
                          const uint64_t nTotalCost,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData,
                          QSLConstList papszOptions = nullptr);

    /** Name=value list owned by the group, or null. */
    virtual QSLConstList GetStructuralInfo() const;

    /** Clears the statistics of every array below, subgroups first. */
    virtual void ClearStatistics();

    /** Cost units of copying this group, for progress. */
    uint64_t GetTotalCopyCost() const;

    /* Full paths start with "/" and are resolved from this group; empty
     * components are skipped. Empty results when not found. */
    std::shared_ptr<VOXAGroup>
    OpenGroupFromFullname(const std::string &osFullName,
                          QSLConstList papszOptions = nullptr) const;
    std::shared_ptr<VOXAMDArray>
    OpenMDArrayFromFullname(const std::string &osFullName,
                            QSLConstList papszOptions = nullptr) const;
    std::shared_ptr<VOXADimension>
    OpenDimensionFromFullname(const std::string &osFullName) const;

    /** Searches the array by name from osStartingPath downwards
     * (breadth-first), then from each ancestor of that path up to this
     * group. */
    std::shared_ptr<VOXAMDArray>
    ResolveMDArray(const std::string &osName,
                   const std::string &osStartingPath,
                   QSLConstList papszOptions = nullptr) const;
};

/* ------------------------------------------------------------------------ */
/*      VOXAMDArray                                                         */
/* ------------------------------------------------------------------------ */

/**
 * Base class of every multidimensional array: driver arrays, in-memory
 * arrays and views. Adds unit, spatial reference, nodata, offset and
 * scale, read advice, geotransform guessing and cached copies.
 */
class QOX_DLL VOXAMDArray : public VOXAIHasAttribute,
                            virtual public VOXAAbstractMDArray
{
  public:
    /** What a view step takes from one parent dimension. */
    struct SliceRange
    {
        /** Parent index that view index 0 maps to. */
        uint64_t m_startIdx = 0;
        /** Parent index step per view index; 0 for a fixed index. */
        int64_t m_increment = 0;
    };

    /** Record of one bracketed group of a view expression. */
    struct ViewSpec
    {
        std::string m_fieldName{};
        /** Per view dimension, its parent dimension, or all ones for a new
         * axis. */
        std::vector<uint64_t> m_dimToParentDim{};
        std::vector<SliceRange> m_parentSlices{};
    };

  private:
    mutable bool m_bHasTriedCachedArray = false;
    mutable std::shared_ptr<VOXAMDArray> m_poCachedArray{};

    std::shared_ptr<VOXAMDArray>
    GetView(const std::vector<uint64_t> &indices) const;

  protected:
    VOXAMDArray(const std::string &osParentName, const std::string &osName);

    /** Every byte other than an ASCII letter or digit becomes "_". */
    static std::string MassageName(const std::string &inputName);

    std::shared_ptr<VOXAGroup>
    GetCacheRootGroup(bool bCanCreate,
                      std::string &osCacheFilenameOut) const;

  public:
    ~VOXAMDArray() override;

    VOXAMDArray(const VOXAMDArray &) = default;
    VOXAMDArray &operator=(const VOXAMDArray &) = default;

    /* Virtual operations are declared in the order of their table slots. */

    /** The view of a view expression such as "[0,1:10:2,...]"; empty after
     * a report on failure. */
    virtual std::shared_ptr<VOXAMDArray>
    GetView(const std::string &viewExpr, bool bRenameDimensions,
            std::vector<ViewSpec> &viewSpecs) const;
    std::shared_ptr<VOXAMDArray> GetView(const std::string &viewExpr) const;

  protected:
    virtual bool IAdviseRead(const uint64_t *arrayStartIdx,
                             const size_t *count,
                             QSLConstList papszOptions) const;
    virtual bool IsCacheable() const;
    virtual bool SetStatistics(bool bApproxStats, double dfMin, double dfMax,
                               double dfMean, double dfStdDev,
                               uint64_t nValidCount);

  public:
    /** Copies the values and metadata of poSrcArray into this array. */
    virtual bool CopyFrom(VOXADataset *poSrcDS, const VOXAMDArray *poSrcArray,
                          bool bStrict, uint64_t &nCurCost,
                          const uint64_t nTotalCost,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData);

    virtual bool IsWritable() const = 0;
    /** Name of the file the array belongs to; empty when none. */
    virtual const std::string &GetFilename() const = 0;
    /** Name=value list owned by the array, or null. */
    virtual QSLConstList GetStructuralInfo() const;

    virtual const std::string &GetUnit() const;
    virtual bool SetUnit(const std::string &osUnit);
    virtual bool SetSpatialRef(const ZEKSpatialReference *poSRS);
    virtual std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const;

    /** One value in the array's own data type, owned by the array; null
     * when there is none. */
    virtual const void *GetRawNoDataValue() const;
    /** The value is copied; null removes the nodata value. */
    virtual bool SetRawNoDataValue(const void *pRawNoData);

    /** Unscaled value = raw value * scale + offset. The storage type is
     * the raster data type a format keeps the value in. */
    virtual double GetOffset(bool *pbHasOffset = nullptr,
                             VOXADataType *peStorageType = nullptr) const;
    virtual double GetScale(bool *pbHasScale = nullptr,
                            VOXADataType *peStorageType = nullptr) const;
    virtual bool SetOffset(double dfOffset,
                           VOXADataType eStorageType = VDT_Unknown);
    virtual bool SetScale(double dfScale,
                          VOXADataType eStorageType = VDT_Unknown);

    /** A view whose axis i shows parent axis anMapNewAxisToOldAxis[i], or
     * a new axis of size 1 for -1. */
    virtual std::shared_ptr<VOXAMDArray>
    Transpose(const std::vector<int> &anMapNewAxisToOldAxis) const;
    /** A byte view: 1 where the value is valid, 0 elsewhere. */
    virtual std::shared_ptr<VOXAMDArray>
    GetMask(QSLConstList papszOptions) const;
    /** Ownership passes to the caller (VOXAClose). */
    virtual VOXADataset *AsClassicDataset(size_t iXDim, size_t iYDim) const;

    virtual QOXErr GetStatistics(bool bApproxOK, bool bForce, double *pdfMin,
                                 double *pdfMax, double *pdfMean,
                                 double *padfStdDev, uint64_t *pnValidCount,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressData);
    virtual bool ComputeStatistics(bool bApproxOK, double *pdfMin,
                                   double *pdfMax, double *pdfMean,
                                   double *pdfStdDev, uint64_t *pnValidCount,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    virtual void ClearStatistics();
    virtual std::vector<std::shared_ptr<VOXAMDArray>>
    GetCoordinateVariables() const;

    /** Looks up a cached copy on the first call, then reads from it when
     * there is one. */
    bool Read(const uint64_t *arrayStartIdx, const size_t *count,
              const int64_t *arrayStep, const ptrdiff_t *bufferStride,
              const VOXAExtendedDataType &bufferDataType, void *pDstBuffer,
              const void *pDstBufferAllocStart = nullptr,
              size_t nDstBufferAllocSize = 0) const override;

    /** Null indices mean 0, null counts the rest of each dimension. */
    bool AdviseRead(const uint64_t *arrayStartIdx, const size_t *count,
                    QSLConstList papszOptions = nullptr) const;

    /** The view "[i0,i1,...]". */
    template <typename... UInt64VarArg>
    std::shared_ptr<VOXAMDArray> at(uint64_t idx, UInt64VarArg... tail) const
    {
        return GetView(std::vector<uint64_t>{idx, static_cast<uint64_t>(tail)...});
    }
    /** The field-extraction view of a compound component. */
    std::shared_ptr<VOXAMDArray> operator[](const std::string &fieldName) const;

    /** A view in unscaled (physical) values. */
    std::shared_ptr<VOXAMDArray> GetUnscaled() const;
    /** A view whose last two dimensions are resampled onto a new grid. */
    std::shared_ptr<VOXAMDArray>
    GetResampled(const std::vector<std::shared_ptr<VOXADimension>> &apoNewDims,
                 VOXARIOResampleAlg resampleAlg,
                 const ZEKSpatialReference *poTargetSRS,
                 QSLConstList papszOptions) const;

    /** Copies the array into its ".gmac" cache file. */
    bool Cache(QSLConstList papszOptions = nullptr) const;

    uint64_t GetTotalCopyCost() const;
    bool CopyFromAllExceptValues(const VOXAMDArray *poSrcArray, bool bStrict,
                                 uint64_t &nCurCost, const uint64_t nTotalCost,
                                 VOXAProgressCallback pfnProgress,
                                 void *pProgressData);

    /* The nodata value converted from the array's numeric type; the
     * neutral value (0, INT64_MIN, UINT64_MAX) with the flag false when
     * there is none or the type is not numeric. */
    double GetNoDataValueAsDouble(bool *pbHasNoData = nullptr) const;
    int64_t GetNoDataValueAsInt64(bool *pbHasNoData = nullptr) const;
    uint64_t GetNoDataValueAsUInt64(bool *pbHasNoData = nullptr) const;
    /* Converted into the array's type, then SetRawNoDataValue. */
    bool SetNoDataValue(double dfNoData);
    bool SetNoDataValue(int64_t nNoData);
    bool SetNoDataValue(uint64_t nNoData);
    bool SetNoDataValue(int nNoData);

    /** For a one-dimensional numeric array of 2 to 10,000,000 values:
     * whether the values are start + i * increment within 0.1% of the
     * increment. */
    bool IsRegularlySpaced(double &dfStart, double &dfIncrement) const;
    /** Geotransform from regularly spaced indexing variables of the x and
     * y dimensions. */
    bool GuessGeoTransform(size_t nDimX, size_t nDimY, bool bPixelIsPoint,
                           double adfGeoTransform[6]) const;
};

/* ------------------------------------------------------------------------ */
/*      VOXAPamMultiDim, VOXAPamMDArray                                     */
/* ------------------------------------------------------------------------ */

/**
 * Statistics and spatial references of the arrays of one multidimensional
 * dataset, kept in its ".aux.xml" side file. Shared by all arrays of that
 * dataset; the side file is read at most once, on first use, and written
 * back by the destructor when something changed. Other content of the side
 * file is kept unchanged.
 */
class QOX_DLL VOXAPamMultiDim
{
    struct Private;
    std::unique_ptr<Private> d;

    void Load();
    void Save();

  public:
    explicit VOXAPamMultiDim(const std::string &osFilename);
    virtual ~VOXAPamMultiDim();

    VOXAPamMultiDim(const VOXAPamMultiDim &) = delete;
    VOXAPamMultiDim &operator=(const VOXAPamMultiDim &) = delete;

    /** QE_None with the outputs written (each may be null), QE_Failure
     * when there are no suitable statistics for that array. */
    QOXErr GetStatistics(const std::string &osArrayFullName, bool bApproxOK,
                         double *pdfMin, double *pdfMax, double *pdfMean,
                         double *pdfStdDev, uint64_t *pnValidCount);
    void SetStatistics(const std::string &osArrayFullName, bool bApproxStats,
                       double dfMin, double dfMax, double dfMean,
                       double dfStdDev, uint64_t nValidCount);
    void ClearStatistics(const std::string &osArrayFullName);
    /** Every array's statistics. */
    void ClearStatistics();

    std::shared_ptr<ZEKSpatialReference>
    GetSpatialRef(const std::string &osArrayFullName);
    /** A null or empty reference removes it. */
    void SetSpatialRef(const std::string &osArrayFullName,
                       const ZEKSpatialReference *poSRS);
};

/** Array base of drivers that keep statistics and spatial references in
 * the side file of their dataset. */
class QOX_DLL VOXAPamMDArray : public VOXAMDArray
{
    std::shared_ptr<VOXAPamMultiDim> m_poPam;

  protected:
    VOXAPamMDArray(const std::string &osParentName, const std::string &osName,
                   const std::shared_ptr<VOXAPamMultiDim> &poPam);

    bool SetStatistics(bool bApproxStats, double dfMin, double dfMax,
                       double dfMean, double dfStdDev,
                       uint64_t nValidCount) override;

  public:
    ~VOXAPamMDArray() override;

    QOXErr GetStatistics(bool bApproxOK, bool bForce, double *pdfMin,
                         double *pdfMax, double *pdfMean, double *padfStdDev,
                         uint64_t *pnValidCount,
                         VOXAProgressCallback pfnProgress,
                         void *pProgressData) override;
    void ClearStatistics() override;

    bool SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override;

    /** The shared store, possibly empty. */
    const std::shared_ptr<VOXAPamMultiDim> &GetPAM() const
    {
        return m_poPam;
    }
};

/* ------------------------------------------------------------------------ */
/*      VOXAMDArrayRegularlySpaced                                          */
/* ------------------------------------------------------------------------ */

/** Read-only one-dimensional Float64 array whose value i is
 * start + (i + offset in increment) * increment. */
class QOX_DLL VOXAMDArrayRegularlySpaced : public VOXAMDArray
{
    double m_dfStart;
    double m_dfIncrement;
    double m_dfOffsetInIncrement;
    VOXAExtendedDataType m_dt = VOXAExtendedDataType::Create(VDT_Float64);
    std::vector<std::shared_ptr<VOXADimension>> m_dims;
    std::vector<std::shared_ptr<VOXAAttribute>> m_attributes{};
    std::string m_osEmptyFilename{};

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;

  public:
    VOXAMDArrayRegularlySpaced(const std::string &osParentName,
                               const std::string &osName,
                               const std::shared_ptr<VOXADimension> &poDim,
                               double dfStart, double dfIncrement,
                               double dfOffsetInIncrement);
    ~VOXAMDArrayRegularlySpaced() override;

    /** The same, created inside a shared pointer that it is told about. */
    static std::shared_ptr<VOXAMDArrayRegularlySpaced>
    Create(const std::string &osParentName, const std::string &osName,
           const std::shared_ptr<VOXADimension> &poDim, double dfStart,
           double dfIncrement, double dfOffsetInIncrement);

    bool IsWritable() const override
    {
        return false;
    }
    const std::string &GetFilename() const override
    {
        return m_osEmptyFilename;
    }
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override;
    const VOXAExtendedDataType &GetDataType() const override;
    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override;

    void AddAttribute(const std::shared_ptr<VOXAAttribute> &poAttr);
};

#endif /* VOXA_MULTIDIM_H_INCLUDED */
