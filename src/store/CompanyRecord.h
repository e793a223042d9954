#pragma once
// One company record as the harvest makes it and table cominfo stores it.

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>

namespace torvane {

struct CompanyRecord {
    QString name, tel, fax, address, postcode, lxr, zw, mobile, jyfw, email, url, jj;
    QString source;                 // the detail page's first address (column notefrom)
    QString engineId;               // as shown; stored as a number, 0 when it is not one
    qint64 id = 0;                  // serial id, 0 while the record is not stored
    std::array<QString, 8> extra;   // cs1 to cs8

    // The cominfo columns of columns(), in their order.
    static const QStringList& columnNames()
    {
        static const QStringList names = {
            QStringLiteral("name"), QStringLiteral("tel"), QStringLiteral("fax"), QStringLiteral("address"),
            QStringLiteral("postcode"), QStringLiteral("lxr"), QStringLiteral("zw"), QStringLiteral("mobile"),
            QStringLiteral("jyfw"), QStringLiteral("email"), QStringLiteral("url"), QStringLiteral("jj"),
            QStringLiteral("notefrom"), QStringLiteral("engineid"), QStringLiteral("id"), QStringLiteral("cs1"),
            QStringLiteral("cs2"), QStringLiteral("cs3"), QStringLiteral("cs4"), QStringLiteral("cs5"),
            QStringLiteral("cs6"), QStringLiteral("cs7"), QStringLiteral("cs8")};
        return names;
    }

    // The values in the result list's column order: name to introduction, source, engine id,
    // record id (empty while not stored), extra 1 to 8.
    QStringList columns() const
    {
        QStringList v{name, tel, fax, address, postcode, lxr, zw, mobile, jyfw, email, url, jj, source, engineId,
                      id > 0 ? QString::number(id) : QString()};
        for (const QString& e : extra)
            v << e;
        return v;
    }
    static CompanyRecord fromColumns(const QStringList& v)
    {
        CompanyRecord r;
        QString* fields[] = {&r.name, &r.tel, &r.fax, &r.address, &r.postcode, &r.lxr, &r.zw, &r.mobile,
                             &r.jyfw, &r.email, &r.url, &r.jj, &r.source, &r.engineId};
        for (int i = 0; i < 14; ++i)
            *fields[i] = v.value(i);
        r.id = v.value(14).toLongLong();
        for (int i = 0; i < 8; ++i)
            r.extra[size_t(i)] = v.value(15 + i);
        return r;
    }
};

} // namespace torvane

Q_DECLARE_METATYPE(torvane::CompanyRecord)
