/*
 * Turns a request target into a file below the root and answers with its bytes. The handler checks
 * the method, reduces an absolute address to its path and hands it to the resolver, whose status
 * decides between the file's content and a small error page. Nothing is cached, so a changed file
 * shows up on the next request.
 */
#include "loopback/StaticSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvane {

namespace {

bool isInside(const QString& root, const QString& path)
{
    // The added slash keeps out siblings that merely share the prefix: with root /srv/site,
    // /srv/site2/a.htm does not start with /srv/site/.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

QByteArray StaticContentType(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return "text/html; charset=gbk";
    if (ext == QLatin1String("txt"))
        return "text/plain; charset=gbk";
    if (ext == QLatin1String("css"))
        return "text/css";
    if (ext == QLatin1String("js"))
        return "application/javascript";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("gif"))
        return "image/gif";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

StaticTarget ResolveStaticTarget(const QString& root, const QByteArray& target)
{
    QByteArray path = target;
    // Cut before decoding, so an escaped mark stays part of the name: /a%3Fb.htm asks for the file
    // a?b.htm.
    const qsizetype cut = path.indexOf('?');
    if (cut >= 0)
        path.truncate(cut);
    const qsizetype hash = path.indexOf('#');
    if (hash >= 0)
        path.truncate(hash);
    if (!path.startsWith('/'))
        return {400, {}};
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    if (decoded.contains('\0') || decoded.contains('\\'))
        return {400, {}};

    QStringList parts;
    // Splitting the decoded bytes means %2e%2e is caught as ".." and %2F separates segments;
    // /a//./b.htm leaves just a and b.htm.
    for (const QByteArray& segment : decoded.split('/')) {
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..")
            return {403, {}};
        parts << QString::fromUtf8(segment);
    }
    QString file = root;
    for (const QString& p : parts)
        file += QLatin1Char('/') + p;

    QFileInfo info(file);
    if (info.isDir()) {
        const QString dir = info.absoluteFilePath();
        info = QFileInfo(dir + QStringLiteral("/index.htm"));
        if (!info.isFile())
            info = QFileInfo(dir + QStringLiteral("/index.html"));
    }
    if (!info.isFile())
        return {404, {}};
    // A link below the root may lead anywhere: only what really lies inside it is served.
    const QString real = info.canonicalFilePath();
    // The canonical path is empty if the file has vanished since the check above.
    if (real.isEmpty() || !isInside(root, real))
        return {403, {}};
    return {200, real};
}

test::HttpHandler StaticSiteHandler(const QString& root)
{
    // Resolved once and captured by value. The resolver compares canonical paths, so a root
    // reached through a link would otherwise have its files refused.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    return [canonicalRoot](const test::HttpRequest& request) {
        int status = 405;
        QString file;
        if (request.method == "GET" || request.method == "HEAD") {
            QByteArray target = request.target;
            // An absolute address (as sent to a proxy): its path.
            if (target.startsWith("http://")) {
                const qsizetype slash = target.indexOf('/', 7);
                target = slash >= 0 ? target.mid(slash) : QByteArray("/");
            }
            const StaticTarget t = ResolveStaticTarget(canonicalRoot, target);
            status = t.status;
            file = t.file;
        }
        if (status == 200) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                return test::HttpResponse::text(f.readAll(), 200, StaticContentType(file));
            // A file that resolved but cannot be opened gets the same page as a missing one.
            status = 404;
        }
        const QByteArray code = QByteArray::number(status);
        test::HttpResponse r = test::HttpResponse::text(
            "<html><head><title>" + code + "</title></head><body><h1>" + code + "</h1></body></html>\n", status,
            "text/html; charset=gbk");
        if (status == 405)
            r.withHeader("Allow", "GET, HEAD");
        return r;
    };
}

} // namespace torvane
