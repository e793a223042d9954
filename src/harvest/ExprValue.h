#pragma once
// The dynamically typed value of the expression evaluator and its arithmetic.
//
// Integers widen to 64 bits and to reals as needed; a text that must take part in arithmetic or
// a comparison with a number is read as a number, and a text that is not one raises ExprError.
// Truth values are the byte values 1 and 0.

#include <QString>

#include <stdexcept>

namespace torvane {

class ExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExprValue {
public:
    enum class Kind { Empty, Null, Int32, Int64, UInt32, Byte, Real, DateTime, Text };

    ExprValue() = default;
    static ExprValue null();
    static ExprValue int32(qint32 v);
    static ExprValue int64(qint64 v);
    static ExprValue uint32(quint32 v);
    static ExprValue byte(quint8 v);
    static ExprValue real(double v);
    static ExprValue dateTime(double days); // days since 1899-12-30
    static ExprValue text(const QString& v);
    static ExprValue boolean(bool v) { return byte(v ? 1 : 0); }
    // The narrowest of Int32 and Int64 that holds v.
    static ExprValue integer(qint64 v);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isInteger() const;
    bool isNumeric() const; // integers, reals, date-times

    // Text form: integers in plain decimal, reals in general decimal notation (15 digits, an
    // exponent written "E"), date-times as "yyyy-MM-dd HH:mm:ss", empty and null as "".
    QString toText() const;
    // Number forms; a text that is not a number throws ExprError. Empty is 0.
    double toReal() const;
    qint64 toInt64() const; // reals round half to even
    // Unequal to 0.
    bool isTrue() const;

    bool operator==(const ExprValue& o) const; // same kind and value (for tests)

private:
    Kind m_kind = Kind::Empty;
    qint64 m_int = 0;
    double m_real = 0;
    QString m_text;
};

// Arithmetic and comparisons of two values. Null in arithmetic gives null.
ExprValue ExprAdd(const ExprValue& a, const ExprValue& b);
ExprValue ExprSub(const ExprValue& a, const ExprValue& b);
ExprValue ExprMul(const ExprValue& a, const ExprValue& b);
ExprValue ExprIntDiv(const ExprValue& a, const ExprValue& b); // throws on division by zero
ExprValue ExprMod(const ExprValue& a, const ExprValue& b);    // throws on division by zero
ExprValue ExprRealDiv(const ExprValue& a, const ExprValue& b); // throws on division by zero
ExprValue ExprNegate(const ExprValue& a);
// -1, 0 or 1; texts compare as texts (case-sensitive), everything else as numbers. *comparable is
// false when one side is null.
int ExprCompare(const ExprValue& a, const ExprValue& b, bool* comparable);

// Reads a text as a number the way arithmetic does: a decimal or "$"-hexadecimal integer, else a
// real; false when it is neither.
bool ExprTextToNumber(const QString& text, ExprValue* out);

} // namespace torvane
