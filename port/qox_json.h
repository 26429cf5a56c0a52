/*
 * qox_json.h: JSON documents as handles on json-c value trees.
 *
 * QOXJSONObject is a handle on one JSON value: copies share the value (json-c
 * reference counting), nothing is deep-copied, and a change made through one
 * handle shows through every other handle that reaches the same value. A
 * lookup that finds nothing gives an "invalid" handle rather than throwing;
 * typed getters take defaults. Member names may be '/'-separated paths.
 *
 * QOXJSONArray is a handle on a JSON array, QOXJSONDocument a whole document
 * read from and written to the virtual file layer.
 */
#ifndef QOX_JSON_H_INCLUDED
#define QOX_JSON_H_INCLUDED

#include "qox_port.h"

#include <string>
#include <vector>

#ifndef VOXA_PROGRESS_FUNC_DEFINED
#define VOXA_PROGRESS_FUNC_DEFINED
/** Progress function: fraction done (0..1), optional message, user data;
 * returns non-zero to go on. */
typedef int(QOX_STDCALL *VOXAProgressCallback)(double dfComplete,
                                               const char *pszMessage,
                                               void *pProgressArg);
#endif

/* The json-c value type; only pointers to it cross this interface. */
struct json_object;

class QOXJSONArray;
class QOXJSONDocument;

/** A handle on one JSON value of a document, with the member name under
 * which it was found. */
class QOX_DLL QOXJSONObject
{
    friend class QOXJSONArray;
    friend class QOXJSONDocument;

  public:
    /** Type of the value, as GetType() reports it. */
    enum class Type
    {
        Unknown = 0, /**< invalid handle, or a type outside this list */
        Null = 1,    /**< valid handle without a value (JSON null) */
        Object = 2,
        Array = 3,
        Boolean = 4,
        String = 5,
        Integer = 6, /**< integer that fits in 32 bits */
        Long = 7,    /**< any other integer */
        Double = 8
    };

    /** Text layout of Format(). */
    enum class PrettyFormat
    {
        Plain = 0,  /**< compact */
        Spaced = 1, /**< one line with spaces */
        Pretty = 2  /**< indented over several lines */
    };

    /** A new empty JSON object, not attached anywhere. */
    QOXJSONObject();
    /** A new empty JSON object added to the parent's object as member
     * osName (replacing any member of that name). When the parent does not
     * hold a JSON object, the new object stays detached. */
    QOXJSONObject(const std::string &osName, const QOXJSONObject &oParent);
    ~QOXJSONObject();
    /** Shares the value. */
    QOXJSONObject(const QOXJSONObject &other);
    QOXJSONObject &operator=(const QOXJSONObject &other);
    /** Takes value and key over; the source is left without value and with
     * an empty key. */
    QOXJSONObject &operator=(QOXJSONObject &&other);

    /* Adding members. The name is a path: missing intermediate objects are
     * created, and the value is added to the object the path leads to when
     * that is a JSON object (else nothing happens). An existing member of
     * the same name is replaced in place. An invalid handle becomes valid
     * (without value) on any of these calls. */
    void Add(const std::string &osName, const std::string &osValue);
    /** A null pszValue makes the call do nothing at all. */
    void Add(const std::string &osName, const char *pszValue);
    /** Written back with up to 17 significant digits, see
     * json_object_new_double_with_significant_figures(). */
    void Add(const std::string &osName, double dfValue);
    void Add(const std::string &osName, int nValue);
    void Add(const std::string &osName, long long nValue);
    void Add(const std::string &osName, bool bValue);
    /** Shares the array's value. */
    void Add(const std::string &osName, const QOXJSONArray &oValue);
    /** Shares the object's value; a handle without value adds JSON null. */
    void Add(const std::string &osName, const QOXJSONObject &oValue);
    /** Like Add(osName, oValue), with osName taken literally: no path
     * splitting, no intermediate objects. */
    void AddNoSplitName(const std::string &osName, const QOXJSONObject &oValue);
    void AddNull(const std::string &osName);

    /* Setting members: Delete(osName) followed by the matching Add, so the
     * member moves to the end of its object. */
    void Set(const std::string &osName, const std::string &osValue);
    /** A null pszValue makes the call do nothing at all. */
    void Set(const std::string &osName, const char *pszValue);
    void Set(const std::string &osName, double dfValue);
    void Set(const std::string &osName, int nValue);
    void Set(const std::string &osName, long long nValue);
    void Set(const std::string &osName, bool bValue);
    void SetNull(const std::string &osName);

    /** Removes the member the path names, when present. */
    void Delete(const std::string &osName);
    /** Removes the member osName, taken literally. */
    void DeleteNoSplitName(const std::string &osName);

    /* Reading members. A missing member, an unusable path and a JSON null
     * member all give the default. Note that walking a path creates the
     * missing intermediate objects. */
    std::string GetString(const std::string &osName,
                          const std::string &osDefault = "") const;
    double GetDouble(const std::string &osName, double dfDefault = 0.0) const;
    int GetInteger(const std::string &osName, int nDefault = 0) const;
    long long GetLong(const std::string &osName, long long nDefault = 0) const;
    bool GetBool(const std::string &osName, bool bDefault = false) const;
    /** The member at the path; a JSON null member gives a valid handle
     * without value; anything missing an invalid handle. */
    QOXJSONObject GetObj(const std::string &osName) const;
    QOXJSONObject operator[](const std::string &osName) const;
    /** Like GetObj, but only a member holding a JSON array counts. */
    QOXJSONArray GetArray(const std::string &osName) const;

    /* Converting this handle's value, the default when it has none. */
    std::string ToString(const std::string &osDefault = "") const;
    double ToDouble(double dfDefault = 0.0) const;
    int ToInteger(int nDefault = 0) const;
    long long ToLong(long long nDefault = 0) const;
    bool ToBool(bool bDefault = false) const;
    /** An array handle sharing the value when it is a JSON array, else an
     * invalid array. */
    QOXJSONArray ToArray() const;

    /** The members of a JSON object in their order, each keyed by its name;
     * empty for any other value. */
    std::vector<QOXJSONObject> GetChildren() const;

    /** The value as JSON text; empty when the handle has no value. */
    std::string Format(PrettyFormat eFormat) const;

    /** False only for handles returned by failed lookups (and Deinit). */
    bool IsValid() const;
    Type GetType() const;
    /** Drops the value and makes the handle invalid. */
    void Deinit();

    /** The member name under which the value was found. */
    std::string GetName() const
    {
        return m_osKey;
    }

    /** The json-c value (a json_object*), owned by the handle, valid while
     * the handle or another holder of the value lives; null for JSON null. */
    void *GetInternalHandle() const
    {
        return m_poJsonObject;
    }

  protected:
    /** The object that should hold the final member of the path, and in
     * osName the final member's name. */
    QOXJSONObject GetObjectByPath(const std::string &osPath,
                                  std::string &osName) const;

  private:
    /** Takes a reference on poJsonObject. */
    QOXJSONObject(const std::string &osName, struct json_object *poJsonObject);

    /** Shared tail of the Add family: takes ownership of poValue. */
    void AddValueAtPath(const std::string &osPath,
                        struct json_object *poValue);
    /** Clears the invalid marker so that the handle counts as valid. */
    void MakeValid();

    struct json_object *m_poJsonObject = nullptr;
    std::string m_osKey{};
};

/** A handle on a JSON array. */
class QOX_DLL QOXJSONArray : public QOXJSONObject
{
    friend class QOXJSONObject;
    friend class QOXJSONDocument;

  public:
    /** A new empty JSON array, not attached anywhere. */
    QOXJSONArray();
    /** A new empty JSON array keyed osName, not attached anywhere. */
    explicit QOXJSONArray(const std::string &osName);
    /** Shares the other handle's value and key, whatever its type. */
    explicit QOXJSONArray(const QOXJSONObject &other);
    QOXJSONArray(const QOXJSONArray &other);
    /** Shares, like the copy constructor. */
    QOXJSONArray(QOXJSONArray &&other);
    QOXJSONArray &operator=(const QOXJSONArray &other);
    QOXJSONArray &operator=(QOXJSONArray &&other);

    /** Number of elements; 0 without value or for a value that is not a
     * JSON array. */
    int Size() const;

    /* Appending. A handle whose value is not a JSON array ignores them. */
    void Add(const std::string &osValue);
    /** A null pszValue is ignored. */
    void Add(const char *pszValue);
    /** json-c's own double text (not the significant-figures form of
     * object members). */
    void Add(double dfValue);
    void Add(int nValue);
    void Add(long long nValue);
    void Add(bool bValue);
    /** Shares the object's value; a handle without value appends nothing. */
    void Add(const QOXJSONObject &oValue);

    /** The element keyed "id:<index>"; an index out of range gives a valid
     * handle without value. */
    QOXJSONObject operator[](int nIndex);
    const QOXJSONObject operator[](int nIndex) const;

    /** Walks the elements by index. */
    class QOX_DLL ConstIterator
    {
      public:
        ConstIterator(const QOXJSONArray &oSelf, bool bStart);
        ~ConstIterator() = default;

        /** The element at the current index, valid until the next
         * dereference. */
        QOXJSONObject &operator*() const;
        QOXJSONObject *operator->() const;
        ConstIterator &operator++();
        bool operator==(const ConstIterator &it) const
        {
            return m_nIdx == it.m_nIdx;
        }
        bool operator!=(const ConstIterator &it) const
        {
            return m_nIdx != it.m_nIdx;
        }

      private:
        const QOXJSONArray &m_oSelf;
        int m_nIdx;
        mutable QOXJSONObject m_oObj;
    };

    ConstIterator begin() const
    {
        return ConstIterator(*this, true);
    }
    ConstIterator end() const
    {
        return ConstIterator(*this, false);
    }

  private:
    /** Takes a reference on poJsonObject. */
    QOXJSONArray(const std::string &osName, struct json_object *poJsonObject);

    bool HoldsArray() const;
};

/** A whole JSON document. */
class QOX_DLL QOXJSONDocument
{
  public:
    QOXJSONDocument();
    ~QOXJSONDocument();
    /** Shares the root. */
    QOXJSONDocument(const QOXJSONDocument &other);
    QOXJSONDocument &operator=(const QOXJSONDocument &other);
    /** Takes the root over and leaves the source empty. */
    QOXJSONDocument(QOXJSONDocument &&other) noexcept;
    QOXJSONDocument &operator=(QOXJSONDocument &&other) noexcept;

    /** Writes the pretty form of the root through the file layer. */
    bool Save(const std::string &osPath) const;
    /** The pretty form of the root ("null" without root). */
    std::string SaveAsString() const;

    /** The root, created as an empty JSON object when there is none. */
    QOXJSONObject GetRoot();
    const QOXJSONObject GetRoot() const;
    /** The root shares the object's value; a handle without value leaves
     * the document without root. */
    void SetRoot(const QOXJSONObject &oRoot);

    /** Reads (at most 100 MiB) and parses a file. */
    bool Load(const std::string &osPath);
    /** False, without a message, for an empty text. */
    bool LoadMemory(const std::string &osStr);
    /** nLength -1: pabyData is NUL-terminated text. */
    bool LoadMemory(const unsigned char *pabyData, int nLength = -1);
    /** Parses a large file by chunks of nChunkSize bytes through json-c's
     * incremental tokener. The progress result is ignored. */
    bool LoadChunks(const std::string &osPath, size_t nChunkSize = 16384,
                    VOXAProgressCallback pfnProgress = nullptr,
                    void *pProgressArg = nullptr);
    /** This build has no HTTP transport: always fails. */
    bool LoadUrl(const std::string &osUrl, const char *const *papszOptions,
                 VOXAProgressCallback pfnProgress = nullptr,
                 void *pProgressArg = nullptr);

  private:
    /* GetRoot() const creates the root on first use. */
    mutable struct json_object *m_poRootJsonObject = nullptr;
};

#endif /* QOX_JSON_H_INCLUDED */
