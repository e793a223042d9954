#pragma once
// A small reader of the bare BIFF stream the spreadsheet writer makes: the record types in
// order and the cells by position, so the tests check what a spreadsheet program would see.

#include "base/TextUtil.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QVariant>

#include <cstring>

namespace torvane::test {

struct BiffSheet {
    bool ok = false;
    QList<quint16> types;                      // every record type, in order
    QMap<QPair<int, int>, QVariant> cells;     // (row, column) -> null, qint64, double or QString
    QMap<QPair<int, int>, int> formats;
    int rows() const
    {
        int n = 0;
        for (auto it = cells.keyBegin(); it != cells.keyEnd(); ++it)
            n = qMax(n, it->first + 1);
        return n;
    }
    QVariant at(int row, int col) const { return cells.value({row, col}); }
};

inline quint16 biff16(const char* p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

inline BiffSheet ReadBiff(const QByteArray& bytes)
{
    BiffSheet s;
    qsizetype pos = 0;
    while (pos + 4 <= bytes.size()) {
        const char* p = bytes.constData() + pos;
        const quint16 type = biff16(p), len = biff16(p + 2);
        if (pos + 4 + len > bytes.size())
            return s;
        s.types << type;
        const char* d = p + 4;
        if (type == 0x0201 || type == 0x027E || type == 0x0203 || type == 0x0204) {
            const QPair<int, int> at(biff16(d), biff16(d + 2));
            s.formats[at] = biff16(d + 4);
            if (type == 0x0201) {
                s.cells[at] = QVariant();
            } else if (type == 0x027E) {
                qint32 rk = 0;
                std::memcpy(&rk, d + 6, 4);
                s.cells[at] = qint64(rk >> 2);
            } else if (type == 0x0203) {
                double v = 0;
                std::memcpy(&v, d + 6, 8);
                s.cells[at] = v;
            } else {
                s.cells[at] = FromGbk(QByteArray(d + 8, biff16(d + 6)));
            }
        }
        pos += 4 + len;
        if (type == 0x000A) {
            s.ok = pos == bytes.size();
            return s;
        }
    }
    return s;
}

inline BiffSheet ReadBiffFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ReadBiff(f.readAll());
}

} // namespace torvane::test
