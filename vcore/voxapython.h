/*
 * voxapython.h: the embedded Python runtime.
 *
 * The library is not linked against Python: VOXAPythonStart finds a Python 3
 * runtime library at run time (already loaded in the process, PYTHONSO, the
 * directories of PATH, then a fixed list of library names), binds the entry
 * points of the Python C interface that the library uses into the function
 * pointers of namespace VOXAPy, and starts the interpreter unless the host
 * program already did. Python's own headers are never included: the few
 * types and constants below are the part of its interface that the library
 * relies on.
 *
 * Every use of a VOXAPy entry point happens while the calling thread holds
 * the interpreter lock, normally through a VOXAPy::GIL_Holder.
 */
#ifndef VOXAPYTHON_H_INCLUDED
#define VOXAPYTHON_H_INCLUDED

#include "qox_port.h"

#include <cstddef>
#include <cstdio>
#include <string>

/** Binds the runtime if needed and starts the interpreter if nobody has;
 * true when Python can be used. Not to be called under an exclusive
 * VOXAPy::GIL_Holder. */
bool QOX_DLL VOXAPythonStart();

/** Stops the interpreter when this library started it; otherwise does
 * nothing. Called by the library teardown. */
void QOX_DLL VOXAPythonStop();

namespace VOXAPy
{

/* Objects of the runtime are only ever handled through pointers. */
struct PyObjectOpaque;
typedef PyObjectOpaque PyObject;
struct PyThreadStateOpaque;
typedef PyThreadStateOpaque PyThreadState;

typedef std::ptrdiff_t Py_ssize_t;

/** Buffer description filled by PyBuffer_FillInfo. */
struct Py_buffer
{
    void *buf;
    PyObject *obj;
    Py_ssize_t len;
    Py_ssize_t itemsize;
    int readonly;
    int ndim;
    char *format;
    Py_ssize_t *shape;
    Py_ssize_t *strides;
    Py_ssize_t *suboffsets;
    void *internal;
};

typedef PyObject *(*PyCFunction)(PyObject *, PyObject *);

/** A function of an extension module. */
struct PyMethodDef
{
    const char *ml_name;
    PyCFunction ml_meth;
    int ml_flags;
    const char *ml_doc;
};

/** The object header that a module definition starts with; a static
 * definition starts with one reference and no type. */
struct PyModuleDef_Base
{
    Py_ssize_t ob_refcnt;
    void *ob_type;
    PyObject *(*m_init)(void);
    Py_ssize_t m_index;
    PyObject *m_copy;
};

/** Definition of an extension module, for PyModule_Create2. */
struct PyModuleDef
{
    PyModuleDef_Base m_base;
    const char *m_name;
    const char *m_doc;
    Py_ssize_t m_size;
    PyMethodDef *m_methods;
    void *m_slots;
    void *m_traverse;
    void *m_clear;
    void *m_free;
};

/** Compilation mode of a whole module. */
constexpr int Py_file_input = 257;
/** Interface version given to PyModule_Create2. */
constexpr int PYTHON_API_VERSION = 1013;
/** Calling convention of a PyMethodDef: positional arguments as a tuple. */
constexpr int METH_VARARGS = 0x0001;
/** Buffer request flags of the full buffer protocol. */
constexpr int PyBUF_FULL = 285;

/* Entry points, bound by VOXAPythonStart and valid once it returned true.
 * Ownership follows the Python C interface: "new" results are released
 * with Py_DecRef; PyTuple_SetItem and PyList_SetItem take over the item's
 * reference; PyDict_GetItemString, PyDict_Next and PyErr_Occurred give
 * borrowed references. */
extern const char *(*Py_GetVersion)(void);
extern void (*Py_SetProgramName)(const wchar_t *);
extern void (*Py_SetPythonHome)(const wchar_t *);
extern int (*PyBuffer_FillInfo)(Py_buffer *view, PyObject *obj, void *buf,
                                Py_ssize_t len, int readonly, int flags);
extern PyObject *(*PyMemoryView_FromBuffer)(Py_buffer *view);
extern PyObject *(*PyObject_Type)(PyObject *);
extern int (*PyObject_IsInstance)(PyObject *, PyObject *);
extern PyObject *(*PyTuple_New)(Py_ssize_t);
extern PyObject *(*PyBool_FromLong)(long);
extern PyObject *(*PyLong_FromLong)(long);
extern long (*PyLong_AsLong)(PyObject *);
extern PyObject *(*PyLong_FromLongLong)(long long);
extern long long (*PyLong_AsLongLong)(PyObject *);
extern Py_ssize_t (*PyBytes_Size)(PyObject *);
extern char *(*PyBytes_AsString)(PyObject *);
extern PyObject *(*PyBytes_FromStringAndSize)(const char *, Py_ssize_t);
extern PyObject *(*PyModule_Create2)(PyModuleDef *, int);
extern PyObject *(*PyUnicode_FromString)(const char *);
extern PyObject *(*PyUnicode_AsUTF8String)(PyObject *);
extern PyObject *(*PyFloat_FromDouble)(double);
extern double (*PyFloat_AsDouble)(PyObject *);
extern PyObject *(*PyObject_Call)(PyObject *callable, PyObject *args,
                                  PyObject *kwargs);
extern PyObject *(*PyObject_GetIter)(PyObject *);
extern PyObject *(*PyIter_Next)(PyObject *);
extern void (*Py_IncRef)(PyObject *);
extern void (*Py_DecRef)(PyObject *);
extern PyObject *(*PyErr_Occurred)(void);
extern void (*PyErr_Print)(void);
extern int (*Py_IsInitialized)(void);
extern void (*Py_InitializeEx)(int);
extern void (*PyEval_InitThreads)(void);
extern PyThreadState *(*PyEval_SaveThread)(void);
extern void (*PyEval_RestoreThread)(PyThreadState *);
extern void (*Py_Finalize)(void);
extern PyObject *(*Py_CompileString)(const char *str, const char *filename,
                                     int start);
extern PyObject *(*PyImport_ExecCodeModule)(const char *name, PyObject *co);
extern int (*PyObject_HasAttrString)(PyObject *, const char *);
extern PyObject *(*PyObject_GetAttrString)(PyObject *, const char *);
extern int (*PyObject_SetAttrString)(PyObject *, const char *, PyObject *);
extern int (*PyTuple_SetItem)(PyObject *, Py_ssize_t, PyObject *);
extern int (*PyObject_Print)(PyObject *, FILE *, int);
extern PyObject *(*PyImport_ImportModule)(const char *);
extern int (*PyCallable_Check)(PyObject *);
extern PyObject *(*PyDict_New)(void);
extern int (*PyDict_SetItemString)(PyObject *dict, const char *key,
                                   PyObject *val);
extern int (*PyDict_Next)(PyObject *dict, Py_ssize_t *pos, PyObject **key,
                          PyObject **value);
extern PyObject *(*PyDict_GetItemString)(PyObject *dict, const char *key);
extern PyObject *(*PyList_New)(Py_ssize_t);
extern int (*PyList_SetItem)(PyObject *, Py_ssize_t, PyObject *);
extern int (*PySequence_Check)(PyObject *);
extern Py_ssize_t (*PySequence_Size)(PyObject *);
extern PyObject *(*PySequence_GetItem)(PyObject *, Py_ssize_t);
extern int (*PyArg_ParseTuple)(PyObject *, const char *, ...);
extern int (*PyGILState_Ensure)(void);
extern void (*PyGILState_Release)(int);
extern void (*PyErr_Fetch)(PyObject **type, PyObject **value,
                           PyObject **traceback);
extern void (*PyErr_Clear)(void);

/**
 * Holds the interpreter lock of the calling thread for its life (and,
 * when exclusive, the process-wide Python runtime mutex, taken first and
 * released last). Holders nest on one thread; an exclusive holder must not
 * be nested in another exclusive one.
 */
class QOX_DLL GIL_Holder
{
  public:
    explicit GIL_Holder(bool bExclusiveLock);
    virtual ~GIL_Holder();

    GIL_Holder(const GIL_Holder &) = delete;
    GIL_Holder &operator=(const GIL_Holder &) = delete;

  private:
    bool m_bExclusiveLock;
    int m_eState = 0;
};

/** When a Python exception is pending, reports it (formatted) as a library
 * failure and returns true; otherwise returns false. */
bool QOX_DLL ReportPendingPythonError();

/** Takes (and so clears) the pending Python exception and returns it
 * formatted by Python's traceback module. */
std::string QOX_DLL FormatPythonException();

/** The UTF-8 text of a Python string object; empty on error, which is
 * reported when bReportErrors is set (and otherwise left pending). */
std::string QOX_DLL PythonObjectToText(PyObject *poObj,
                                       bool bReportErrors = true);

}  // namespace VOXAPy

#endif /* VOXAPYTHON_H_INCLUDED */
