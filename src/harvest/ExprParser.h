#pragma once
// TExprParser: the small expression language of computed list-page address pieces and page-count
// formulas. Integer and real arithmetic, texts, variables, comparisons, logic, a conditional
// operator and a few built-in functions. Malformed text never fails to compile: unknown
// characters are skipped, dangling operators dropped, missing operands yield an empty value.
// Only a text that cannot take part in arithmetic makes Evaluate throw ExprError.
//
// Texts longer than 255 bytes (GBK) and nesting deeper than 100 pending operators or operands
// compile to nothing and so evaluate to an empty value.

#include "harvest/ExprValue.h"
#include "harvest/Hashes2.h"

#include <QString>

#include <vector>

namespace torvane {

// Node kinds and operand types of the compiled form.
enum : quint8 {
    kNodeUnknown = 0,
    kNodeOperand = 1,
    kNodeOperator = 2,
    kNodeName = 3,
    kNodeComment = 5,
};
enum : quint8 {
    kOperandName = 1,
    kOperandInteger = 3,
    kOperandLong = 4,
    kOperandReal = 5,
    kOperandText = 6,
};

// Operator codes.
enum ExprOp : quint8 {
    opAdd = 1, opSub = 2, opMul = 3, opDiv = 4, opPlus = 5, opMinus = 6, opMod = 7, opFDiv = 8,
    opNot = 9, opIfThen = 10, opGroup = 11, opGroupEnd = 12, opStrCat = 13, opAssign = 14,
    opCall = 15, opComma = 16, opGreater = 17, opLess = 18, opEqual = 19, opGreaterEqual = 20,
    opLessEqual = 21, opNotEqual = 22, opIsNull = 23, opIndirect = 24, opIndex = 25,
    opBracketEnd = 26, opQualifier = 27, opColon = 28, opAnd = 29, opOr = 30, opXor = 31, opEnd = 32,
};

// Identifier kinds of the identifier table.
enum : int { kIdentOperator = 1, kIdentFunction = 3 };

// Built-in function codes.
enum : int {
    fnNow = 1, fnTick = 2, fnCase = 3, fnIf = 4, fnInt = 5, fnFrac = 6, fnStr = 7, fnPi = 8,
};

struct TExprNode {
    quint8 kind = kNodeUnknown;
    quint8 op = 0;
    quint8 operandType = 0;
    qint32 index = 0;
    qint32 start = 0;   // 1-based position of the token in the expression text
    qint32 length = 0;
    QString text;       // decoded value of a text literal; the name of a name or call node
    qint32 firstChild = -1;
    qint32 nextSibling = -1;
};
using TExprNodes = std::vector<TExprNode>;

class TExprParser {
public:
    static constexpr int kMaxTextBytes = 255;
    static constexpr int kMaxStack = 100;
    static constexpr int kMaxChildren = 201;

    TExprParser();
    virtual ~TExprParser();
    TExprParser(const TExprParser&) = delete;
    TExprParser& operator=(const TExprParser&) = delete;

    // Stores the text and discards the compiled form.
    void SetExpression(const QString& text);
    QString Expression() const { return m_text; }
    // Compiles the stored text; returns the node count (0 for an empty, over-long or too deeply
    // nested text).
    int Compile();
    // The value of the compiled expression; empty when nothing was compiled. Throws ExprError
    // when a text must be read as a number and is not one.
    ExprValue Evaluate();

    // Identifier table: kind in the top 8 bits, code in the low 24 bits, under the trimmed,
    // upper-cased name. An empty name is not stored; an absent one has kind 0.
    void RegisterIdentifier(const QString& name, int kind, int code);
    void LookupIdentifier(const QString& name, int* kind, int* code) const;

    // A variable's value, or else the value of a function of that name called without arguments.
    ExprValue GetVariable(const QString& name);
    void SetVariable(const QString& name, const ExprValue& value);

    const TExprNodes& Nodes() const { return m_nodes; }

protected:
    // The built-in functions. Returns false when the code is not a function of this evaluator.
    virtual bool CallFunction(const TExprNodes& nodes, int code, ExprValue& value, int argCount,
                              const int* args);
    // Value of one node of the compiled form.
    ExprValue EvaluateNode(int index);

private:
    std::vector<int> children(int index) const;
    void reserveNodes(size_t need);

    QString m_text;
    TExprNodes m_nodes;
    TIdenHash m_idents;
    TVariantHash m_vars;
    int m_depth = 0;
};

} // namespace torvane
