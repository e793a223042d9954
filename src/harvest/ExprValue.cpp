/*
 * Calculates with values whose kind is known only at run time. Each value carries a kind tag: the
 * integer kinds share m_int, and reals and dates share m_real. An operator first settles null and,
 * where it matters, empty and text operands, then turns the rest into numbers through numeric.
 * Adding, subtracting and multiplying meet in arith, and integerResult chooses the width of
 * integer results. Unreadable numbers, zero divisors and reals outside the 64-bit range surface as
 * ExprError.
 */
#include "harvest/ExprValue.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace torvane {

namespace {

using Kind = ExprValue::Kind;

// Number form of a value for arithmetic: empty is 0, a text is read as a number.
ExprValue numeric(const ExprValue& v)
{
    // Null passes through the default branch unchanged, so the operators test for it before
    // calling this.
    switch (v.kind()) {
    case Kind::Empty:
        return ExprValue::int32(0);
    case Kind::Text: {
        ExprValue n;
        if (!ExprTextToNumber(v.toText(), &n))
            throw ExprError(QStringLiteral("'%1' is not a number").arg(v.toText()).toStdString());
        return n;
    }
    default:
        return v;
    }
}

bool isRealKind(const ExprValue& v)
{
    return v.kind() == Kind::Real || v.kind() == Kind::DateTime;
}

bool fitsInt32(qint64 v)
{
    return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
}

// Integer result: Int32 when both operands were 32-bit kinds and it fits, else Int64.
ExprValue integerResult(const ExprValue& a, const ExprValue& b, qint64 v)
{
    // An Int64 or UInt32 operand keeps the result at Int64 however small it is. Byte counts as
    // narrow: two truth values of 1 add up to Int32 2, while Int32 2147483647 plus 1 becomes Int64
    // 2147483648.
    const bool narrow = a.kind() != Kind::Int64 && a.kind() != Kind::UInt32 && b.kind() != Kind::Int64
                        && b.kind() != Kind::UInt32;
    return narrow && fitsInt32(v) ? ExprValue::int32(qint32(v)) : ExprValue::int64(v);
}

enum class Op { Add, Sub, Mul };

ExprValue arith(const ExprValue& x, const ExprValue& y, Op op)
{
    // Null is settled before any text is read, so null plus an unreadable text gives null and does
    // not throw.
    if (x.isNull() || y.isNull())
        return ExprValue::null();
    const ExprValue a = numeric(x);
    const ExprValue b = numeric(y);
    if (isRealKind(a) || isRealKind(b)) {
        const double l = a.toReal();
        const double r = b.toReal();
        const double v = op == Op::Add ? l + r : op == Op::Sub ? l - r : l * r;
        // A date moved by a number stays a date; the distance of two dates is a number.
        const bool dateA = a.kind() == Kind::DateTime;
        const bool dateB = b.kind() == Kind::DateTime;
        if (op != Op::Mul && dateA != dateB)
            return ExprValue::dateTime(v);
        return ExprValue::real(v);
    }
    const qint64 l = a.toInt64();
    const qint64 r = b.toInt64();
    qint64 v = 0;
    bool overflow = false;
    switch (op) {
    case Op::Add: overflow = __builtin_add_overflow(l, r, &v); break;
    case Op::Sub: overflow = __builtin_sub_overflow(l, r, &v); break;
    case Op::Mul: overflow = __builtin_mul_overflow(l, r, &v); break;
    }
    // On overflow v holds only the wrapped value, so the result is worked out again in double,
    // which keeps the magnitude but not the low digits.
    if (overflow) {
        const double dl = double(l), dr = double(r);
        return ExprValue::real(op == Op::Add ? dl + dr : op == Op::Sub ? dl - dr : dl * dr);
    }
    return integerResult(a, b, v);
}

QString realText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // 1e+20 -> 1E20, 1.5e-06 -> 1.5E-6
        QString mantissa = s.left(e);
        QString exp = s.mid(e + 1);
        const bool negative = exp.startsWith(QLatin1Char('-'));
        // The first character is the sign, which Qt writes for positive exponents too. The loop
        // then strips leading zeros but leaves at least one digit.
        exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
            exp.remove(0, 1);
        s = mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exp;
    }
    return s;
}

const QDateTime& dayZero()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    return zero;
}

} // namespace

ExprValue ExprValue::null()
{
    ExprValue v;
    v.m_kind = Kind::Null;
    return v;
}

ExprValue ExprValue::int32(qint32 i)
{
    ExprValue v;
    v.m_kind = Kind::Int32;
    v.m_int = i;
    return v;
}

ExprValue ExprValue::int64(qint64 i)
{
    ExprValue v;
    v.m_kind = Kind::Int64;
    v.m_int = i;
    return v;
}

ExprValue ExprValue::uint32(quint32 i)
{
    ExprValue v;
    v.m_kind = Kind::UInt32;
    v.m_int = i;
    return v;
}

ExprValue ExprValue::byte(quint8 i)
{
    ExprValue v;
    v.m_kind = Kind::Byte;
    v.m_int = i;
    return v;
}

ExprValue ExprValue::real(double d)
{
    ExprValue v;
    v.m_kind = Kind::Real;
    v.m_real = d;
    return v;
}

ExprValue ExprValue::dateTime(double days)
{
    ExprValue v;
    v.m_kind = Kind::DateTime;
    v.m_real = days;
    return v;
}

ExprValue ExprValue::text(const QString& s)
{
    ExprValue v;
    v.m_kind = Kind::Text;
    v.m_text = s;
    return v;
}

ExprValue ExprValue::integer(qint64 i)
{
    return fitsInt32(i) ? int32(qint32(i)) : int64(i);
}

bool ExprValue::isInteger() const
{
    return m_kind == Kind::Int32 || m_kind == Kind::Int64 || m_kind == Kind::UInt32 || m_kind == Kind::Byte;
}

bool ExprValue::isNumeric() const
{
    return isInteger() || m_kind == Kind::Real || m_kind == Kind::DateTime;
}

QString ExprValue::toText() const
{
    switch (m_kind) {
    case Kind::Empty:
    case Kind::Null:
        return {};
    case Kind::Int32:
    case Kind::Int64:
    case Kind::UInt32:
    case Kind::Byte:
        return QString::number(m_int);
    case Kind::Real:
        return realText(m_real);
    case Kind::DateTime: {
        // Rounded to whole milliseconds, because a fraction of a day is seldom exact in binary and
        // cutting it off could show a time one second early. 1.5 days gives 129600000.
        const qint64 ms = qint64(std::llround(m_real * 86400000.0));
        return dayZero().addMSecs(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case Kind::Text:
        return m_text;
    }
    return {};
}

double ExprValue::toReal() const
{
    switch (m_kind) {
    case Kind::Empty:
    case Kind::Null:
        return 0;
    case Kind::Real:
    case Kind::DateTime:
        return m_real;
    case Kind::Text:
        return numeric(*this).toReal();
    default:
        return double(m_int);
    }
}

qint64 ExprValue::toInt64() const
{
    switch (m_kind) {
    case Kind::Empty:
    case Kind::Null:
        return 0;
    case Kind::Real:
    case Kind::DateTime: {
        const double r = std::nearbyint(m_real); // default rounding: half to even
        // The limit is 2^63, which a double holds exactly but qint64 does not, hence the strict
        // upper comparison. The negated form also catches NaN, for which both comparisons are
        // false.
        if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
            throw ExprError("number out of the integer range");
        return qint64(r);
    }
    case Kind::Text:
        return numeric(*this).toInt64();
    default:
        return m_int;
    }
}

// Null is not true, because ExprCompare reports it as not comparable, and empty counts as 0. A
// text is read as a number, so "0" is false and an empty text throws.
bool ExprValue::isTrue() const
{
    bool comparable = true;
    return ExprCompare(*this, ExprValue::int32(0), &comparable) != 0 && comparable;
}

// Nothing is converted here: Int32 1 and Int64 1 differ, although ExprCompare finds them equal.
bool ExprValue::operator==(const ExprValue& o) const
{
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Empty:
    case Kind::Null:
        return true;
    case Kind::Real:
    case Kind::DateTime:
        return m_real == o.m_real;
    case Kind::Text:
        return m_text == o.m_text;
    default:
        return m_int == o.m_int;
    }
}

// Exact integer forms are tried before the real one: "12" gives Int32 12, "$1F" gives 31 and
// "12.5" gives a real. A decimal integer too long for qint64 fails the integer read and comes back
// as a real. On failure *out is left untouched.
bool ExprTextToNumber(const QString& text, ExprValue* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    if (t.startsWith(QLatin1Char('$'))) {
        const qint64 v = t.mid(1).toLongLong(&ok, 16);
        if (ok)
            *out = ExprValue::integer(v);
        return ok;
    }
    const qint64 i = t.toLongLong(&ok, 10);
    if (ok) {
        *out = ExprValue::integer(i);
        return true;
    }
    const double d = QLocale::c().toDouble(t, &ok);
    if (ok) {
        *out = ExprValue::real(d);
        return true;
    }
    return false;
}

// The kinds of both sides decide between joining and adding: the texts "12" and "3" give "123",
// but the text "12" and the number 3 give 15.
ExprValue ExprAdd(const ExprValue& a, const ExprValue& b)
{
    // Two texts (or a text and an empty value) concatenate.
    if ((a.isText() || a.isEmpty()) && (b.isText() || b.isEmpty()) && (a.isText() || b.isText()))
        return ExprValue::text(a.toText() + b.toText());
    // Two empty values stay empty; arith would turn them into 0.
    if (a.isEmpty() && b.isEmpty())
        return ExprValue();
    return arith(a, b, Op::Add);
}

ExprValue ExprSub(const ExprValue& a, const ExprValue& b)
{
    if (a.isEmpty() && b.isEmpty())
        return ExprValue();
    return arith(a, b, Op::Sub);
}

ExprValue ExprMul(const ExprValue& a, const ExprValue& b)
{
    if (a.isEmpty() && b.isEmpty())
        return ExprValue();
    return arith(a, b, Op::Mul);
}

ExprValue ExprIntDiv(const ExprValue& x, const ExprValue& y)
{
    if (x.isNull() || y.isNull())
        return ExprValue::null();
    const ExprValue a = numeric(x), b = numeric(y);
    // Both operands are rounded before dividing, so 7.6 by 2 is 8 / 2 = 4. The quotient is cut
    // towards zero: -7 by 2 gives -3. An empty divisor reads as 0 and throws.
    const qint64 l = a.toInt64(), r = b.toInt64();
    if (r == 0)
        throw ExprError("Division by zero");
    // The one quotient that does not fit: 2^63 exceeds qint64 and the integer division would be
    // undefined, so the result is a real.
    if (l == std::numeric_limits<qint64>::min() && r == -1)
        return ExprValue::real(-double(l));
    return integerResult(a, b, l / r);
}

ExprValue ExprMod(const ExprValue& x, const ExprValue& y)
{
    if (x.isNull() || y.isNull())
        return ExprValue::null();
    const ExprValue a = numeric(x), b = numeric(y);
    const qint64 l = a.toInt64(), r = b.toInt64();
    if (r == 0)
        throw ExprError("Division by zero");
    // A remainder by -1 is 0 for every dividend; answering here avoids the undefined case of the
    // lowest qint64.
    if (r == -1)
        return integerResult(a, b, 0);
    return integerResult(a, b, l % r);
}

ExprValue ExprRealDiv(const ExprValue& x, const ExprValue& y)
{
    if (x.isNull() || y.isNull())
        return ExprValue::null();
    const double r = numeric(y).toReal();
    if (r == 0)
        throw ExprError("Division by zero");
    return ExprValue::real(numeric(x).toReal() / r);
}

ExprValue ExprNegate(const ExprValue& x)
{
    if (x.isNull() || x.isEmpty())
        return x;
    const ExprValue a = numeric(x);
    if (a.kind() == Kind::Real)
        return ExprValue::real(-a.toReal());
    if (a.kind() == Kind::DateTime)
        return ExprValue::dateTime(-a.toReal());
    const qint64 v = a.toInt64();
    if (v == std::numeric_limits<qint64>::min())
        return ExprValue::real(-double(v));
    // Int32 0 is a neutral partner that leaves the width to a alone: negating Int32 -2147483648
    // gives Int64 2147483648.
    return integerResult(a, ExprValue::int32(0), -v);
}

int ExprCompare(const ExprValue& a, const ExprValue& b, bool* comparable)
{
    *comparable = true;
    // With null on just one side the result 1 means nothing until *comparable is checked. Two
    // nulls are equal and comparable.
    if (a.isNull() || b.isNull()) {
        *comparable = a.isNull() && b.isNull();
        return a.isNull() && b.isNull() ? 0 : 1;
    }
    if ((a.isText() || a.isEmpty()) && (b.isText() || b.isEmpty()) && (a.isText() || b.isText())) {
        // As texts "10" sorts before "9"; with a number on either side both are read as numbers
        // below, and 10 is greater.
        const int c = QString::compare(a.toText(), b.toText(), Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const ExprValue x = numeric(a), y = numeric(b);
    // Integers are compared as qint64 because double cannot tell 9007199254740992 from
    // 9007199254740993.
    if (x.isInteger() && y.isInteger()) {
        const qint64 l = x.toInt64(), r = y.toInt64();
        return l < r ? -1 : l > r ? 1 : 0;
    }
    const double l = x.toReal(), r = y.toReal();
    return l < r ? -1 : l > r ? 1 : 0;
}

} // namespace torvane
