/*
 * Turns a filled-in query form into the text of a where clause, working on strings alone without
 * touching the store. The builder starts from a condition that holds for every record, so an empty
 * form selects them all and each later part can begin with " and ". It narrows by date first, then
 * by field.
 */
#include "companies/DataQuery.h"

#include "base/Database.h"

namespace torvane {

const QList<QueryField>& QueryFields()
{
    // Built on the first call and kept, so callers may hold on to the reference.
    static const QList<QueryField> fields = {
        {QStringLiteral("公司名称"), QStringLiteral("name"), QStringLiteral("edtComName")},
        {QStringLiteral("联 系 人"), QStringLiteral("lxr"), QStringLiteral("edtComLxr")},
        {QStringLiteral("职务"), QStringLiteral("zw"), QStringLiteral("edtComZW")},
        {QStringLiteral("联系电话"), QStringLiteral("tel"), QStringLiteral("edtComTel")},
        {QStringLiteral("手机"), QStringLiteral("mobile"), QStringLiteral("edtComMobile")},
        {QStringLiteral("传真号码"), QStringLiteral("fax"), QStringLiteral("edtComFax")},
        {QStringLiteral("Email"), QStringLiteral("email"), QStringLiteral("edtComEmail")},
        {QStringLiteral("通信地址"), QStringLiteral("address"), QStringLiteral("edtComAddress")},
        {QStringLiteral("经营范围"), QStringLiteral("jyfw"), QStringLiteral("edtComJYFW")},
        {QStringLiteral("数据来源"), QStringLiteral("notefrom"), QStringLiteral("edtComUrl")},
    };
    return fields;
}

QString BuildQueryCondition(const QueryForm& form, const QString& likeOperator, const QString& likeEscape)
{
    QString condition = QStringLiteral("1=1");
    if (form.dateTicked) {
        const QString format = QStringLiteral("yyyy-MM-dd 00:00");
        // The upper bound is the midnight after the last day: a range from the 1st to the 3rd ends
        // at 00:00 on the 4th.
        condition += QStringLiteral(" and loaddate >=") + SqlQuote(form.from.toString(format))
                     + QStringLiteral(" and loaddate <=") + SqlQuote(form.to.addDays(1).toString(format));
    }
    // The order in which ticked fields are appended; several texts for one field all apply.
    static const char* const order[] = {"notefrom", "name", "address", "lxr", "zw", "jyfw", "tel", "fax", "mobile", "email"};
    for (const char* column : order) {
        for (const QueryForm::Entry& e : form.ticked) {
            // Column names enter the SQL unquoted, and this match admits just those listed above.
            // A field added to QueryFields() must be added there too, or its text is silently
            // ignored.
            if (e.column != QLatin1String(column) || e.text.trimmed().isEmpty())
                continue;
            condition += QStringLiteral(" and ") + e.column + QLatin1Char(' ') + likeOperator + QLatin1Char(' ')
                         + SqlQuote(QLatin1Char('%') + e.text + QLatin1Char('%')) + likeEscape;
        }
    }
    return condition;
}

} // namespace torvane
