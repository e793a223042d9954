#pragma once
// The free-standing template match test: one template tried on a text or a downloaded page.
// Only expression alternatives are evaluated here (no plain cuts, no clean-up of the values).

#include <QString>

namespace torvane {

// The template's "#10"/"#13" tokens become line breaks; it is split at "||" and each alternative
// runs as an expression over the subject: group 1 of every match joined with "^". The first
// alternative that gives a non-empty text is the result; none gives "匹配失败".
QString TemplateMatchTest(const QString& subject, const QString& templateText);

// Why a template cannot run: empty when every expression alternative compiles, else
// "采集模板的第N个表达式无效：第M个字符处出错（reason）" naming the first bad alternative (counted from 1 among
// the "||" pieces), the character where the expression breaks (from 1) and the reason. With
// cutForms, alternatives holding "(:SP:)" are plain cuts and are not checked.
QString InvalidTemplateText(const QString& templateText, bool cutForms);

} // namespace torvane
