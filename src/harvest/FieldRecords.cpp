/*
 * Transposes the parallel field lists of one entry: piece k of each field goes into record k,
 * while source and engine number are worked out once and repeated in every record.
 */
#include "harvest/FieldRecords.h"

#include "base/TextUtil.h"

namespace torvane {

QList<CompanyRecord> RecordsFromFields(const CompanyFields& fields, const QString& address, int engineId)
{
    QList<CompanyRecord> out;
    const int records = fields.recordCount();
    if (records == 0)
        return out;
    const QString source = SplitStrPart(address, QStringLiteral("^"), 0);
    const QString engine = QString::number(engineId);
    const auto piece = [&](Field f, int k) { return SplitStrPart(fields[f], QStringLiteral("^"), k); };
    out.reserve(records);
    for (int k = 0; k < records; ++k) {
        CompanyRecord r;
        r.name = piece(FieldName, k);
        r.tel = piece(FieldTel, k);
        r.fax = piece(FieldFax, k);
        r.address = piece(FieldAddress, k);
        r.postcode = piece(FieldPostcode, k);
        r.lxr = piece(FieldLxr, k);
        r.zw = piece(FieldZw, k);
        r.mobile = piece(FieldMobile, k);
        r.jyfw = piece(FieldJyfw, k);
        r.email = piece(FieldEmail, k);
        r.url = piece(FieldUrl, k);
        r.jj = piece(FieldJj, k);
        r.source = source;
        r.engineId = engine;
        // The extra fields are copied by position, FieldCs1 landing in extra[0]. This needs their
        // enum values to run without gaps up to FieldCount, and extra to have room for all of
        // them.
        for (int f = FieldCs1; f < FieldCount; ++f)
            r.extra[size_t(f - FieldCs1)] = piece(Field(f), k);
        out.append(r);
    }
    return out;
}

} // namespace torvane
