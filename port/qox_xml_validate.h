/*
 * qox_xml_validate.h: validating an XML document against an XML Schema.
 *
 * Schemas of the OGC repository (and the W3C XML and XLink schemas) are
 * never fetched from the network: they are read from a local copy of the
 * repository, named by the "VOXA_OPENGIS_SCHEMAS" configuration option or
 * found by the data-file finder ("SCHEMAS_OPENGIS_NET" as a directory or as a
 * ".zip" archive), and the W3C ones fall back to built-in definitions.
 */
#ifndef QOX_XML_VALIDATE_H_INCLUDED
#define QOX_XML_VALIDATE_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"

QOX_C_START

/** TRUE when the document is valid against the schema. pszXMLFilename is a
 * path (local or virtual), or the XML text itself when it begins with "<";
 * pszXSDFilename is a path. FALSE when the document is invalid or anything
 * fails; every reason has been reported through QOXError. papszOptions is
 * not used. */
int QOX_DLL QOXValidateXML(const char *pszXMLFilename,
                           const char *pszXSDFilename,
                           QSLConstList papszOptions);

QOX_C_END

#endif /* QOX_XML_VALIDATE_H_INCLUDED */
