#pragma once
// The static site of a loopback server: the files below one root folder, as the demo directory
// site is served to the harvest, the benchmarks and the tests. Never a file outside the root.

#include "loopback/LoopbackHttp.h"

#include <QByteArray>
#include <QString>

namespace torvane {

// The port the demo site is served on unless told otherwise; the demo engines' addresses use it.
inline constexpr quint16 kDemoServerPort = 18080;

// Content-Type of a served file, by its extension. Pages are sent as GBK text.
QByteArray StaticContentType(const QString& fileName);

// Where a request target leads below a root folder.
struct StaticTarget {
    int status = 0;   // 200: file is set; else 400, 403 or 404
    QString file;     // the file to send (a folder's index.htm or index.html)
};

// Maps the target of a request line to a file below root (an absolute folder path, canonical).
// Query and fragment are dropped and percent escapes decoded. A target that does not start with
// "/", or holds a NUL byte or a backslash after decoding, is a bad request (400); one with a ".."
// segment, or whose file lies outside root once links are resolved, is refused (403); a target
// without a file is 404.
StaticTarget ResolveStaticTarget(const QString& root, const QByteArray& target);

// The handler that answers GET and HEAD with the files below root (405 for other methods, 400,
// 403 or 404 as ResolveStaticTarget says, a small error page then). root must be a folder.
test::HttpHandler StaticSiteHandler(const QString& root);

} // namespace torvane
