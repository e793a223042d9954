/*
 * Turns a text expression with variables, assignments, comparisons, conditionals and built-in
 * functions into a value. Tokenizer cuts the text into tokens and turns registered words into
 * operators, Parser arranges them by precedence into one node array linked by first child and next
 * sibling, and EvaluateNode walks that array from the root group at index 0. The calls go
 * SetExpression, Compile, Evaluate: the first two clear the nodes, and Evaluate reads what Compile
 * left. Variables live in m_vars, apart from the nodes, so a value assigned by one expression can
 * be read by the next.
 */
#include "harvest/ExprParser.h"

#include "base/TextUtil.h"

#include <QDateTime>
#include <QLocale>

#include <chrono>
#include <cmath>

namespace torvane {

namespace {

// One lexical unit. op counts when kind is kNodeOperator, operandType when it is kNodeOperand. The
// text is held by value, so tokens outlive the Tokenizer that made them.
struct Token {
    quint8 kind = kNodeUnknown; // kNodeOperand, kNodeOperator or kNodeName
    quint8 op = 0;
    quint8 operandType = 0;
    int start = 0;  // 1-based
    int length = 0;
    QString text;   // literal value, or the name as written
};

bool isLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// Characters beyond ASCII stand for the double-byte characters of the system code page.
bool isWide(QChar c)
{
    return c.unicode() >= 0x80;
}

// Characters that may continue a name. Dot and @ are allowed here but cannot start one: a leading
// dot begins a number.
bool isNameChar(QChar c)
{
    return isLetter(c) || isDigit(c) || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('@');
}

// Prefix operators take no left operand, so the parser pushes them without reducing anything
// first.
bool isPrefix(int op)
{
    return op == opPlus || op == opMinus || op == opNot || op == opIsNull;
}

// Openers stay on the operator stack as barriers: reduceFor stops at them, and closeBracket is
// what turns them into nodes.
bool isOpener(int op)
{
    return op == opGroup || op == opCall || op == opIndirect || op == opIndex;
}

bool isCloser(int op)
{
    return op == opGroupEnd || op == opBracketEnd;
}

// Defined by exclusion, so comma, colon, ? and := count as binary too. That is what lets the
// dangling-operator rule drop a trailing comma, as in f(1,).
bool isBinary(int op)
{
    return !isPrefix(op) && !isOpener(op) && !isCloser(op) && op != opEnd && op != 0;
}

// Binding strength, higher binds tighter; just the comparison between levels matters. Prefix
// operators outrank comparisons, so "not a = b" reads as (not a) = b. And, or and xor share a
// level and group from the left, so "a or b and c" reads as (a or b) and c. Colon outranks ?, so
// "c ? a : b" first pairs a with b and then hands that pair to the ?.
int levelOf(int op)
{
    switch (op) {
    case opQualifier: return 1000;
    case opIndirect: case opIndex: return 500;
    case opGroup: case opCall: return 400;
    case opPlus: case opMinus: case opNot: case opIsNull: return 300;
    case opMul: case opDiv: case opMod: case opFDiv: return 200;
    case opAdd: case opSub: case opStrCat: return 100;
    case opGreater: case opLess: case opEqual: case opGreaterEqual: case opLessEqual: case opNotEqual:
        return 80;
    case opAnd: case opOr: case opXor: return 70;
    case opColon: return 60;
    case opAssign: return 50;
    case opComma: return 40;
    case opGroupEnd: case opBracketEnd: return 30;
    case opIfThen: return 20;
    default: return 10; // ; and End
    }
}

// Operators whose runs become one node with all operands as children.
bool isRunOperator(int op)
{
    // The operators left out keep two operands per node, because EvaluateNode reads just their
    // first two children. A chain such as 8/4/2 therefore nests as (8/4)/2.
    return op == opAdd || op == opSub || op == opMul || op == opStrCat || op == opAnd || op == opOr;
}

// Keeps references to the text and the identifier table, so both must outlive it. Positions in the
// tokens are 1-based, while the scan index is 0-based.
class Tokenizer {
public:
    Tokenizer(const QString& text, const TIdenHash& idents) : s(text), n(int(text.size())), m_idents(idents) {}

    // Each pass looks at the character at i and either emits one token or skips something, and i
    // advances in both cases. The branch order matters: comments are tested before the symbol
    // table, or the slash of // would be read as a division.
    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        int i = 0;
        while (i < n) {
            const QChar c = s[i];
            Token t;
            t.start = i + 1;
            // A quote or # as the very last character starts no literal; it falls through to the
            // symbol tables, which do not hold it, and is skipped.
            if ((c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('#')) && i < n - 1) {
                t.kind = kNodeOperand;
                t.operandType = kOperandText;
                i = literal(i, &t.text);
            } else if ((c == QLatin1Char('/') && i + 1 < n && (s[i + 1] == QLatin1Char('*') || s[i + 1] == QLatin1Char('/')))
                       || c == QLatin1Char('{')) {
                i = comment(i);
                continue;
            } else if (isLetter(c) || c == QLatin1Char('_') || isWide(c)) {
                const bool wide = isWide(c);
                int j = i + 1;
                // Wide characters continue a name that began with one, but not a name that began
                // with a letter. 价a is one name, while a价 splits into the two names a and 价.
                while (j < n && (isNameChar(s[j]) || (wide && isWide(s[j]))))
                    ++j;
                t.text = s.mid(i, j - i);
                const qint32 entry = m_idents.Value(t.text.trimmed().toUpper(), 0);
                const int kind = int(quint32(entry) >> 24);
                const int code = entry & 0xFFFFFF;
                // A word becomes an operator just when it is registered as one with a code from 1
                // to 32, the range checked before the code is narrowed to quint8. Function names
                // stay ordinary names here and are resolved during evaluation.
                if (kind == kIdentOperator && code >= 1 && code <= 32) {
                    t.kind = kNodeOperator;
                    t.op = quint8(code);
                } else {
                    t.kind = kNodeName;
                }
                i = j;
            } else if (isDigit(c) || c == QLatin1Char('$') || c == QLatin1Char('.')) {
                int j = i + 1;
                while (j < n) {
                    const QChar d = s[j];
                    // The minus of an exponent is taken together with its e, so 1e-3 stays one
                    // number instead of becoming a subtraction.
                    if (d == QLatin1Char('e') && j + 1 < n && s[j + 1] == QLatin1Char('-'))
                        j += 2;
                    else if (isDigit(d) || d == QLatin1Char('#') || d == QLatin1Char('$') || d == QLatin1Char('.')
                             || d == QLatin1Char('e'))
                        ++j;
                    else
                        break;
                }
                t.kind = kNodeOperand;
                t.text = s.mid(i, j - i);
                // The type comes from the spelling, not the value: a dot or e gives a real, and
                // more than 9 characters a 64-bit integer. 999999999 has 9 characters and stays
                // kOperandInteger; 1000000000 has 10 and becomes kOperandLong.
                if (t.text.contains(QLatin1Char('.')) || t.text.contains(QLatin1Char('e')))
                    t.operandType = kOperandReal;
                else if (t.text.size() > 9)
                    t.operandType = kOperandLong;
                else
                    t.operandType = kOperandInteger;
                i = j;
            } else {
                // Two-character symbols are tried before single ones, otherwise <= would come out
                // as < followed by =.
                static const struct { const char* sym; quint8 op; } twoChar[] = {
                    {"!=", opNotEqual}, {":=", opAssign}, {"<=", opLessEqual}, {"==", opEqual},
                    {">=", opGreaterEqual}, {"<>", opNotEqual}, {"||", opStrCat}, {"::", opQualifier},
                };
                // The brackets get their stand-alone meaning here; the parser changes them to
                // opCall or opIndex when a name comes directly before. A semicolon gives opEnd, so
                // parsing stops there and later text is ignored.
                static const struct { char sym; quint8 op; } oneChar[] = {
                    {'!', opNot}, {'%', opMod}, {'*', opMul}, {'+', opAdd}, {'-', opSub}, {'/', opFDiv},
                    {':', opColon}, {'<', opLess}, {'=', opEqual}, {'>', opGreater}, {'?', opIfThen},
                    {'\\', opDiv}, {'(', opGroup}, {')', opGroupEnd}, {',', opComma}, {';', opEnd},
                    {'[', opIndirect}, {']', opBracketEnd},
                };
                quint8 op = 0;
                int len = 0;
                if (i + 1 < n) {
                    const QString two = s.mid(i, 2);
                    for (const auto& o : twoChar)
                        if (two == QLatin1String(o.sym)) {
                            op = o.op;
                            len = 2;
                            break;
                        }
                }
                if (!op) {
                    for (const auto& o : oneChar)
                        if (c == QLatin1Char(o.sym)) {
                            op = o.op;
                            len = 1;
                            break;
                        }
                }
                if (!op) { // white space and unknown characters are skipped
                    ++i;
                    continue;
                }
                t.kind = kNodeOperator;
                t.op = op;
                i += len;
            }
            // Both start and i + 1 are 1-based, so the difference is the token's length: a
            // two-letter name at the beginning has start 1 and leaves i at 2, giving 2.
            t.length = i + 1 - t.start;
            tokens.push_back(t);
        }
        // The closing end mark guarantees that a name has a following token to look at, and that a
        // dangling last operator meets an opEnd that removes it.
        Token end;
        end.kind = kNodeOperator;
        end.op = opEnd;
        end.start = n + 1;
        tokens.push_back(end);
        return tokens;
    }

private:
    // A run of quoted pieces and #codes; returns the position after it.
    int literal(int i, QString* out)
    {
        // Adjacent pieces join into one text: 'a'#66'c' gives aBc.
        while (i < n - 1) {
            const QChar c = s[i];
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                int j = i + 1;
                while (true) {
                    const int k = int(s.indexOf(c, j));
                    // A literal without its closing quote runs to the end of the text.
                    if (k < 0) {
                        *out += s.mid(j);
                        return n;
                    }
                    // A doubled quote stands for one quote character inside the literal, so
                    // 'it''s' gives it's.
                    if (k + 1 < n && s[k + 1] == c) {
                        *out += s.mid(j, k - j) + c;
                        j = k + 2;
                        continue;
                    }
                    *out += s.mid(j, k - j);
                    i = k + 1;
                    break;
                }
            } else if (c == QLatin1Char('#')) {
                int j = i + 1;
                uint code = 0;
                bool any = false;
                if (j < n && s[j] == QLatin1Char('$')) {
                    ++j;
                    while (j < n && isHexDigit(s[j])) {
                        // The mask keeps a long run of digits from overflowing; the decimal branch
                        // does the same with its modulo.
                        code = (code * 16 + uint(QString(s[j]).toUInt(nullptr, 16))) & 0xFFFF;
                        any = true;
                        ++j;
                    }
                } else {
                    while (j < n && isDigit(s[j])) {
                        code = (code * 10 + uint(s[j].unicode() - '0')) % 65536;
                        any = true;
                        ++j;
                    }
                }
                // Just the low byte of the code is used, so #321 gives 321 - 256 = 65, the letter
                // A. A # without digits adds nothing, but i still moves past it.
                if (any)
                    *out += QChar(ushort(code % 256));
                i = j;
            } else {
                break;
            }
        }
        return i;
    }

    // Returns the position after the comment. A block comment that is never closed takes the rest
    // of the text.
    int comment(int i)
    {
        if (s[i] == QLatin1Char('{')) {
            const int k = int(s.indexOf(QLatin1Char('}'), i + 1));
            return k < 0 ? n : k + 1;
        }
        if (s[i + 1] == QLatin1Char('*')) {
            const int k = int(s.indexOf(QStringLiteral("*/"), i + 2));
            return k < 0 ? n : k + 2;
        }
        const int k = int(s.indexOf(QLatin1Char('\n'), i + 2));
        if (k < 0)
            return n;
        // Also steps over a carriage return that follows the line feed.
        return k + 1 < n && s[k + 1] == QLatin1Char('\r') ? k + 2 : k + 1;
    }

    // A reference, not a copy: Compile passes m_text, which stays unchanged while the tokenizer
    // runs.
    const QString& s;
    const int n;
    const TIdenHash& m_idents;
};

// The operator-precedence parser: tokens in, node array out (node 0 the root group).
class Parser {
public:
    explicit Parser(TExprNodes& nodes) : m_nodes(nodes) {}

    // Builds the nodes with two stacks, operands and pending operators. Returns false just when a
    // push finds its stack at kMaxStack. The stacks are not cleared here, so one Parser serves one
    // expression, and setSource must come first because qualified names are cut from that text.
    bool run(const std::vector<Token>& tokens)
    {
        m_nodes.clear();
        // The root must sit at index 0: child walks stop at indexes of 0 or below, which works
        // because the root is never anyone's child.
        m_nodes.push_back(TExprNode{kNodeOperator, opGroup, 0, 0, 1, 0, QString(), -1, -1});
        size_t k = 0;
        while (k < tokens.size()) {
            const Token& t = tokens[k++];
            if (t.kind == kNodeName) {
                // A name waits for the next token: a call, an index, a qualified name or an operand.
                QString name = t.text;
                int start = t.start, end = t.start + t.length;
                // Joins a::b::c into a single name, extending the end over each further part.
                while (k + 1 < tokens.size() && tokens[k].kind == kNodeOperator && tokens[k].op == opQualifier
                       && tokens[k + 1].kind == kNodeName) {
                    end = tokens[k + 1].start + tokens[k + 1].length;
                    k += 2;
                }
                // The joined name is taken from the source as written, so spaces around :: stay in
                // it. start is 1-based, hence the minus 1.
                if (end != t.start + t.length)
                    name = m_source.mid(start - 1, end - start);
                const Token* next = k < tokens.size() ? &tokens[k] : nullptr;
                // The opening bracket is consumed here and merged with the name into one opener
                // node, so f( is a call while a bare ( is a group.
                if (next && next->kind == kNodeOperator && (next->op == opGroup || next->op == opIndirect)) {
                    const quint8 op = next->op == opGroup ? opCall : opIndex;
                    ++k;
                    const int node = addNode(kNodeOperator, op, 0, start, end - start, name);
                    if (!pushOperator(node, op))
                        return false;
                } else {
                    const int node = addNode(kNodeOperand, 0, kOperandName, start, end - start, name);
                    if (!pushOperand(node))
                        return false;
                }
                continue;
            }
            if (t.kind == kNodeOperand) {
                if (!pushOperand(addNode(kNodeOperand, 0, t.operandType, t.start, t.length, t.text)))
                    return false;
                continue;
            }
            // An operator.
            int op = t.op;
            // Plus and minus become signs at the very start or after an operator that still
            // expects an operand. In 2*-3 the minus follows * and negates; in (2)-3 it follows a
            // closing bracket and subtracts.
            if (op == opAdd || op == opSub) {
                const bool afterOperator = m_prev == Prev::Operator && m_prevOp != opGroupEnd
                                           && m_prevOp != opBracketEnd && m_prevOp != opQualifier && m_prevOp != opEnd;
                const bool nothingYet = m_prev == Prev::None;
                if (afterOperator || nothingYet)
                    op = op == opAdd ? opPlus : opMinus;
            }
            // A comma directly after the then-part separates the two branches, so "x ? 1, 2" means
            // the same as "x ? 1 : 2". This applies while the ? is on top of the operator stack.
            if (op == opComma && !m_ops.empty() && m_ops.back().op == opIfThen)
                op = opColon;
            // A dangling operator is replaced by the one that follows it.
            if (m_prev == Prev::Operator && (isBinary(op) || isCloser(op) || op == opEnd)
                && !isOpener(m_prevOp) && !isCloser(m_prevOp) && m_prevOp != opEnd) {
                // In "1 + * 2" the + is popped when the * arrives, leaving 1 * 2. Its node stays
                // in the array but is linked to nothing.
                if (!m_ops.empty() && m_ops.back().node == m_prevNode)
                    m_ops.pop_back();
                // Goes back to the state before the dropped operator, so what follows is judged as
                // if it had not been there.
                m_prev = m_prevBefore;
                m_prevOp = m_prevOpBefore;
            }
            if (op == opEnd) {
                finish();
                return true;
            }
            if (isCloser(op)) {
                closeBracket();
                // The bracket is recorded as an operator although its node is now an operand; the
                // sign test and the dangling test both exempt closers for this reason.
                setPrev(Prev::Operator, op, -1);
                continue;
            }
            const int node = addNode(kNodeOperator, quint8(op), 0, t.start, t.length, QString());
            // Stronger or equally strong operators to the left must be finished before this one
            // records its operand base. Prefixes and openers have nothing on their left to finish.
            if (!isPrefix(op) && !isOpener(op))
                reduceFor(op);
            if (!pushOperator(node, op))
                return false;
        }
        finish();
        return true;
    }

    void setSource(const QString& s) { m_source = s; }

private:
    enum class Prev { None, Operand, Operator };
    struct Pending {
        int node;
        int op;
        // Operands from base upward lie to the right of the operator; a binary one also takes the
        // operand just below.
        size_t base; // operands on the stack when the operator was pushed
    };

    int addNode(quint8 kind, quint8 op, quint8 type, int start, int length, const QString& text)
    {
        TExprNode node;
        node.kind = kind;
        node.op = op;
        node.operandType = type;
        node.index = int(m_nodes.size());
        node.start = start;
        node.length = length;
        node.text = text;
        m_nodes.push_back(node);
        return node.index;
    }

    // Remembers one step back as well, which is how much the dangling-operator rule can undo.
    void setPrev(Prev p, int op, int node)
    {
        m_prevBefore = m_prev;
        m_prevOpBefore = m_prevOp;
        m_prev = p;
        m_prevOp = op;
        m_prevNode = node;
    }

    bool pushOperand(int node)
    {
        if (m_operands.size() >= size_t(TExprParser::kMaxStack))
            return false;
        m_operands.push_back(node);
        setPrev(Prev::Operand, 0, node);
        return true;
    }

    // The base is taken at push time, so for 1+2 the + is stored with base 1: operand 0 is on its
    // left and the operands from 1 on are on its right.
    bool pushOperator(int node, int op)
    {
        if (m_ops.size() >= size_t(TExprParser::kMaxStack))
            return false;
        m_ops.push_back({node, op, m_operands.size()});
        setPrev(Prev::Operator, op, node);
        return true;
    }

    // Rebuilds the child chain from scratch. Old sibling links must be overwritten, because
    // flattening a run moves children from one parent to another.
    void link(int parent, const std::vector<int>& kids)
    {
        m_nodes[size_t(parent)].firstChild = -1;
        int prev = -1;
        for (const int kid : kids) {
            m_nodes[size_t(kid)].nextSibling = -1;
            if (prev < 0)
                m_nodes[size_t(parent)].firstChild = kid;
            else
                m_nodes[size_t(prev)].nextSibling = kid;
            prev = kid;
        }
    }

    // The cap bounds the walk along the sibling chain.
    std::vector<int> kidsOf(int parent) const
    {
        std::vector<int> kids;
        for (int c = m_nodes[size_t(parent)].firstChild; c > 0 && kids.size() < size_t(TExprParser::kMaxChildren);
             c = m_nodes[size_t(c)].nextSibling)
            kids.push_back(c);
        return kids;
    }

    // Reduces the pending operator on top of the stack into a node on the operand stack.
    void reduceTop()
    {
        const Pending p = m_ops.back();
        m_ops.pop_back();
        if (p.op == opComma)
            return; // separators only mark where a bracket's elements begin
        // Operands that belong to this operator's element start at the base of the one below.
        const size_t floor = m_ops.empty() ? 0 : m_ops.back().base;
        // The floor keeps an operator from taking an operand outside its own bracket or list
        // element. In 1+(*2) the * and the bracket both have base 1, so the * finds no left
        // operand and gets just the 2, and the 1 stays with the +.
        size_t from = std::min(p.base, m_operands.size());
        std::vector<int> kids;
        if (isBinary(p.op) && from > floor) {
            const int left = m_operands[from - 1];
            const TExprNode& l = m_nodes[size_t(left)];
            // A run of the same operator becomes one node.
            if (isRunOperator(p.op) && l.kind == kNodeOperator && l.op == p.op)
                kids = kidsOf(left);
            else
                kids.push_back(left);
            for (size_t i = from; i < m_operands.size(); ++i)
                kids.push_back(m_operands[i]);
            --from;
        } else {
            for (size_t i = from; i < m_operands.size(); ++i)
                kids.push_back(m_operands[i]);
        }
        // The consumed operands make way for the one node that now stands for them.
        m_operands.resize(from);
        link(p.node, kids);
        m_operands.push_back(p.node);
    }

    void reduceFor(int incoming)
    {
        // Equal levels reduce as well, which makes operators group from the left: 10-3-2 becomes
        // 5, not 9.
        while (!m_ops.empty()) {
            const int top = m_ops.back().op;
            if (isOpener(top))
                break;
            // A pending comma ends the search, so operators of a later element leave the earlier
            // elements alone.
            if (top == opComma)
                break;
            // A comma compares no levels; it completes the whole element before it, back to the
            // opener or the previous comma.
            if (incoming != opComma && levelOf(top) - levelOf(incoming) < 0)
                break;
            reduceTop();
        }
    }

    // A closing bracket: reduce down to the nearest opener, whose node gets the elements.
    void closeBracket()
    {
        // For f(1+2, 3) the + was reduced when the comma came, so the bracket just pops the comma
        // and links two children: the + node and 3. Empty brackets give a node without children.
        while (!m_ops.empty() && !isOpener(m_ops.back().op))
            reduceTop();
        if (m_ops.empty())
            return; // a closing bracket without an opener is ignored
        const Pending p = m_ops.back();
        m_ops.pop_back();
        std::vector<int> kids(m_operands.begin() + qsizetype(std::min(p.base, m_operands.size())), m_operands.end());
        m_operands.resize(std::min(p.base, m_operands.size()));
        link(p.node, kids);
        // From here on the bracket is an ordinary operand for whatever surrounds it.
        m_operands.push_back(p.node);
    }

    // Operands that no operator joined all become children of the root. The root is a group, which
    // yields its last child, so "1 2" evaluates to 2.
    void finish()
    {
        while (!m_ops.empty()) {
            if (isOpener(m_ops.back().op))
                closeBracket(); // an unclosed bracket ends with the text
            else
                reduceTop();
        }
        link(0, m_operands);
    }

    TExprNodes& m_nodes;
    QString m_source;
    std::vector<int> m_operands;
    std::vector<Pending> m_ops;
    Prev m_prev = Prev::None;
    int m_prevOp = 0;
    int m_prevNode = -1;
    Prev m_prevBefore = Prev::None;
    int m_prevOpBefore = 0;
};

// Days since 30 December 1899 in local time, with the time of day as the fraction: 36 hours after
// that midnight is 1.5.
double nowDays()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    const QDateTime now = QDateTime::currentDateTime();
    return double(zero.msecsTo(now)) / 86400000.0;
}

// Number texts may still fail to convert, because the tokenizer accepts # and repeated dots inside
// them. A short integer then gives a default value, while the long and real forms give 0.
ExprValue literalValue(const TExprNode& n)
{
    bool ok = false;
    switch (n.operandType) {
    case kOperandInteger: {
        const QString t = n.text;
        const bool hex = t.startsWith(QLatin1Char('$'));
        const qint64 v = hex ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
        return ok ? ExprValue::integer(v) : ExprValue();
    }
    case kOperandLong: {
        const QString t = n.text;
        const bool hex = t.startsWith(QLatin1Char('$'));
        const qint64 v = hex ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
        return ExprValue::int64(ok ? v : 0);
    }
    case kOperandReal: {
        // The C locale fixes the dot as decimal separator, whatever the user's settings are.
        const double v = QLocale::c().toDouble(n.text, &ok);
        return ExprValue::real(ok ? v : 0);
    }
    case kOperandText:
        return ExprValue::text(n.text);
    default:
        return {};
    }
}

} // namespace

TExprParser::TExprParser()
{
    // These spellings are alternatives to the symbols, and End works like a semicolon. The codes
    // must stay within 1 to 32, or the tokenizer treats the word as a plain name.
    static const struct { const char* word; int code; } words[] = {
        {"Add", opAdd}, {"Sub", opSub}, {"Mul", opMul}, {"Div", opDiv}, {"Plus", opPlus},
        {"Minus", opMinus}, {"Mod", opMod}, {"FDiv", opFDiv}, {"Not", opNot}, {"IfThen", opIfThen},
        {"StrCat", opStrCat}, {"Assign", opAssign}, {"大于", opGreater}, {"小于", opLess},
        {"等于", opEqual}, {"大于等于", opGreaterEqual}, {"小于等于", opLessEqual},
        {"不等于", opNotEqual}, {"IsNull", opIsNull}, {"And", opAnd}, {"Or", opOr}, {"Xor", opXor},
        {"End", opEnd},
    };
    for (const auto& w : words)
        RegisterIdentifier(QString::fromUtf8(w.word), kIdentOperator, w.code);
    // switch shares its code with case, and ifthen with if. The name ifthen also reduces to the
    // same key as the operator word IfThen above, so the order of the two loops can decide what
    // that word means.
    static const struct { const char* name; int code; } functions[] = {
        {"now", fnNow}, {"tick", fnTick}, {"case", fnCase}, {"switch", fnCase}, {"if", fnIf},
        {"ifthen", fnIf}, {"int", fnInt}, {"frac", fnFrac}, {"str", fnStr}, {"pi", fnPi},
    };
    for (const auto& f : functions)
        RegisterIdentifier(QString::fromLatin1(f.name), kIdentFunction, f.code);
}

TExprParser::~TExprParser() = default;

// Just stores the text; until Compile runs, Evaluate returns a default value. Variables and
// registered identifiers are kept.
void TExprParser::SetExpression(const QString& text)
{
    m_text = text;
    m_nodes.clear();
}

// The division rounds up to a multiple of 20 and one is added: a need of 25 gives 44 / 20 = 2, so
// 2 * 20 + 1 = 41.
void TExprParser::reserveNodes(size_t need)
{
    // Capacity grows in steps of 20 nodes.
    const size_t cap = (need + 19) / 20 * 20 + 1;
    if (m_nodes.capacity() < cap)
        m_nodes.reserve(cap);
}

// Returns the number of nodes, or 0 when there is nothing to evaluate or the parser gave up. The
// count includes the root and nodes that dropped or merged operators left unlinked, so it shows
// success rather than the size of the tree.
int TExprParser::Compile()
{
    m_nodes.clear();
    if (m_text.isEmpty() || GbkLength(m_text) > kMaxTextBytes)
        return 0;
    const std::vector<Token> tokens = Tokenizer(m_text, m_idents).run();
    if (tokens.size() <= 1)
        return 0; // only the end mark: white space and comments
    // A token makes at most one node and the root is extra, so the array need not grow during
    // parsing.
    reserveNodes(tokens.size() + 1);
    Parser parser(m_nodes);
    parser.setSource(m_text);
    if (!parser.run(tokens)) {
        m_nodes.clear(); // nested too deeply
        return 0;
    }
    return int(m_nodes.size());
}

ExprValue TExprParser::Evaluate()
{
    // A lone root has no content. Compile returns 1 for the text ";", for example, and it ends
    // here.
    if (m_nodes.size() < 2)
        return {};
    m_depth = 0;
    return EvaluateNode(0);
}

// Names are matched without regard to case or surrounding spaces, and an empty name is ignored.
void TExprParser::RegisterIdentifier(const QString& name, int kind, int code)
{
    const QString key = name.trimmed().toUpper();
    if (key.isEmpty())
        return;
    // Kind goes into the top 8 bits and code into the low 24: kind 2 with code 5 is stored as
    // 0x02000005. An entry of 0 means unknown, so kind 0 with code 0 cannot be told from an
    // unregistered name.
    m_idents.SetItem(key, qint32((quint32(kind) << 24) | (quint32(code) & 0xFFFFFF)));
}

// Either output pointer may be null. An unknown or empty name gives 0 for both.
void TExprParser::LookupIdentifier(const QString& name, int* kind, int* code) const
{
    const QString key = name.trimmed().toUpper();
    const qint32 entry = key.isEmpty() ? 0 : m_idents.Value(key, 0);
    // The unsigned cast keeps a kind of 128 or more from being sign-extended into a negative
    // number.
    if (kind)
        *kind = int(quint32(entry) >> 24);
    if (code)
        *code = entry & 0xFFFFFF;
}

ExprValue TExprParser::GetVariable(const QString& name)
{
    const QString key = name.trimmed().toUpper();
    if (key.isEmpty())
        return {};
    // Variables come before functions, so after pi := 3 the bare name pi gives 3. The call pi()
    // does not pass through here and still gives the constant.
    if (m_vars.Exists(key))
        return m_vars.Item(key);
    int kind = 0, code = 0;
    LookupIdentifier(key, &kind, &code);
    ExprValue v;
    // A function name without brackets is a call without arguments, which is how now and pi work
    // as plain words.
    if (kind == kIdentFunction)
        CallFunction(m_nodes, code, v, 0, nullptr);
    return v;
}

void TExprParser::SetVariable(const QString& name, const ExprValue& value)
{
    const QString key = name.trimmed().toUpper();
    if (key.isEmpty())
        return;
    m_vars.SetItem(key, value);
}

std::vector<int> TExprParser::children(int index) const
{
    std::vector<int> kids;
    for (int c = m_nodes[size_t(index)].firstChild; c > 0 && kids.size() < size_t(kMaxChildren);
         c = m_nodes[size_t(c)].nextSibling)
        kids.push_back(c);
    return kids;
}

// Receives node indexes rather than values, so each function decides which arguments to evaluate;
// an assignment inside a branch not chosen never runs. The value is reset first, so too few
// arguments give a default value, and false is returned just for an unknown code.
bool TExprParser::CallFunction(const TExprNodes& nodes, int code, ExprValue& value, int argCount, const int* args)
{
    Q_UNUSED(nodes);
    value = ExprValue();
    switch (code) {
    case fnNow:
        value = ExprValue::dateTime(nowDays());
        return true;
    case fnTick: {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        // Cut to 32 bits, so the count wraps after 2^32 ms, about 49.7 days. The clock's zero
        // point is arbitrary, so the number serves for measuring differences.
        value = ExprValue::uint32(quint32(quint64(ms) & 0xFFFFFFFFu));
        return true;
    }
    case fnCase:
        // Arguments are tried in order. With x = 2, case(x=1:'a', x=2:'b', 'c') fails the first
        // pair and stops at the second with b; with x = 3 both fail and the plain argument gives
        // c. A plain argument does not end the search, so a matching pair after it still replaces
        // its value.
        for (int i = 0; i < argCount; ++i) {
            const TExprNode& a = m_nodes[size_t(args[i])];
            if (a.kind == kNodeOperator && a.op == opColon) {
                const std::vector<int> pair = children(args[i]);
                if (pair.size() < 2) {
                    value = ExprValue();
                    continue;
                }
                if (EvaluateNode(pair[0]).isTrue()) {
                    value = EvaluateNode(pair[1]);
                    break;
                }
            } else {
                value = EvaluateNode(args[i]);
            }
        }
        return true;
    case fnIf:
        if (argCount >= 2) {
            if (EvaluateNode(args[0]).isTrue())
                value = EvaluateNode(args[1]);
            else if (argCount >= 3)
                value = EvaluateNode(args[2]);
        }
        return true;
    case fnInt:
        if (argCount >= 1) {
            const ExprValue v = EvaluateNode(args[0]);
            // Rounds toward zero and stays a real number: -2.7 becomes -2, not -3.
            value = v.isNull() ? v : ExprValue::real(std::trunc(v.toReal()));
        }
        return true;
    case fnFrac:
        if (argCount >= 1) {
            const ExprValue v = EvaluateNode(args[0]);
            if (v.isNull()) {
                value = v;
            } else {
                const double r = v.toReal();
                // Keeps the sign, so frac(-2.7) is about -0.7 and int plus frac gives back the
                // number.
                value = ExprValue::real(r - std::trunc(r));
            }
        }
        return true;
    case fnStr:
        if (argCount >= 1) {
            const ExprValue v = EvaluateNode(args[0]);
            // The second argument is a substitute for an empty or null first one and is evaluated
            // just in that case.
            if ((v.isEmpty() || v.isNull()) && argCount >= 2)
                value = ExprValue::text(EvaluateNode(args[1]).toText());
            else
                value = ExprValue::text(v.toText());
        }
        return true;
    case fnPi:
        value = ExprValue::real(3.1415926535897932385);
        return true;
    default:
        return false;
    }
}

// Recursive evaluation of one node. An index outside the array, an operator with too few children
// and too deep a nesting all give a default value.
ExprValue TExprParser::EvaluateNode(int index)
{
    if (index < 0 || size_t(index) >= m_nodes.size())
        return {};
    // The compiled form of a text of at most 255 bytes is shallow; this only guards the stack.
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        // The destructor undoes the count on every return path below.
        ~DepthGuard() { --d; }
    } guard(m_depth);
    if (m_depth > 512)
        return {};

    const TExprNode& n = m_nodes[size_t(index)];
    if (n.kind == kNodeOperand) {
        if (n.operandType == kOperandName)
            return GetVariable(n.text);
        return literalValue(n);
    }
    if (n.kind != kNodeOperator)
        return {};
    const std::vector<int> kids = children(index);
    switch (n.op) {
    // Folds the children from left to right: the run 10-3-2 goes 10, 7, 5. A single child is
    // returned as it is, so "and" or "or" with one operand does not turn it into a boolean.
    case opAdd: case opSub: case opMul: case opStrCat: case opAnd: case opOr: case opGroup: {
        if (kids.empty())
            return {};
        ExprValue v = EvaluateNode(kids[0]);
        for (size_t i = 1; i < kids.size(); ++i) {
            // Every child is evaluated even when the result is already settled, so and/or do not
            // short-circuit and assignments on their right side still happen.
            const ExprValue c = EvaluateNode(kids[i]);
            switch (n.op) {
            case opAdd: v = ExprAdd(v, c); break;
            case opSub: v = ExprSub(v, c); break;
            case opMul: v = ExprMul(v, c); break;
            case opStrCat: v = ExprValue::text(v.toText() + c.toText()); break;
            case opAnd: v = ExprValue::boolean(ExprMul(v, c).isTrue()); break;
            case opOr: {
                // A null on either side makes the result null, even when the other side is true.
                if (v.isNull() || c.isNull())
                    v = ExprValue::null();
                else
                    v = ExprValue::boolean((v.toInt64() | c.toInt64()) != 0);
                break;
            }
            default: v = c; break; // a group keeps its latest element
            }
        }
        return v;
    }
    case opDiv: case opMod: case opFDiv: case opGreater: case opLess: case opEqual:
    case opGreaterEqual: case opLessEqual: case opNotEqual: case opXor: {
        if (kids.size() < 2)
            return {};
        const ExprValue a = EvaluateNode(kids[0]);
        const ExprValue b = EvaluateNode(kids[1]);
        if (n.op == opDiv)
            return ExprIntDiv(a, b);
        if (n.op == opMod)
            return ExprMod(a, b);
        if (n.op == opFDiv)
            return ExprRealDiv(a, b);
        if (n.op == opXor)
            return ExprValue::boolean(a.isTrue() != b.isTrue());
        // Values that cannot be compared make all six comparisons false, <> included.
        bool comparable = true;
        const int c = ExprCompare(a, b, &comparable);
        if (!comparable)
            return ExprValue::boolean(false);
        switch (n.op) {
        case opGreater: return ExprValue::boolean(c > 0);
        case opLess: return ExprValue::boolean(c < 0);
        case opEqual: return ExprValue::boolean(c == 0);
        case opGreaterEqual: return ExprValue::boolean(c >= 0);
        case opLessEqual: return ExprValue::boolean(c <= 0);
        default: return ExprValue::boolean(c != 0);
        }
    }
    case opPlus:
        return kids.empty() ? ExprValue() : EvaluateNode(kids[0]);
    case opMinus:
        return kids.empty() ? ExprValue() : ExprNegate(EvaluateNode(kids[0]));
    case opNot: {
        if (kids.empty())
            return {};
        bool comparable = true;
        const ExprValue v = EvaluateNode(kids[0]);
        // True just for a value that compares equal to 0. The flag has to stand on the right of
        // &&, because ExprCompare sets it while the left side runs.
        return ExprValue::boolean(ExprCompare(v, ExprValue::int32(0), &comparable) == 0 && comparable);
    }
    case opIsNull: {
        if (kids.empty())
            return {};
        const ExprValue v = EvaluateNode(kids[0]);
        return ExprValue::boolean(v.isEmpty() || v.isNull());
    }
    // Just the chosen branch is evaluated. Without a colon pair the second child is the then-part,
    // and a false condition gives a default value.
    case opIfThen: {
        if (kids.size() < 2)
            return {};
        const qint64 cond = EvaluateNode(kids[0]).toInt64();
        const TExprNode& second = m_nodes[size_t(kids[1])];
        int thenPart = kids[1], elsePart = -1;
        if (second.kind == kNodeOperator && second.op == opColon) {
            const std::vector<int> parts = children(kids[1]);
            thenPart = parts.size() > 0 ? parts[0] : -1;
            elsePart = parts.size() > 1 ? parts[1] : -1;
        }
        const int chosen = cond != 0 ? thenPart : elsePart;
        return chosen < 0 ? ExprValue() : EvaluateNode(chosen);
    }
    case opAssign: {
        if (kids.size() < 2)
            return {};
        const TExprNode& target = m_nodes[size_t(kids[0])];
        QString name;
        // A name or quoted text on the left is used directly as the variable's name. Another kind
        // of target is evaluated and its text becomes the name: with n holding 'price', [n] := 5
        // sets price.
        if (target.kind == kNodeOperand && (target.operandType == kOperandName || target.operandType == kOperandText))
            name = target.text;
        else
            name = EvaluateNode(kids[0]).toText();
        const ExprValue v = EvaluateNode(kids[1]);
        SetVariable(name, v);
        // The assigned value is also the result, so an assignment can stand inside a larger
        // expression.
        return v;
    }
    case opCall: {
        int kind = 0, code = 0;
        LookupIdentifier(n.text, &kind, &code);
        // Calling a name that is not a registered function gives a default value, and its
        // arguments are not evaluated.
        if (kind != kIdentFunction)
            return {};
        ExprValue v;
        CallFunction(m_nodes, code, v, int(kids.size()), kids.data());
        return v;
    }
    // Reads a variable whose name is computed: ['a' || 'b'] reads ab. A plain name in the brackets
    // is the variable itself, so [x] reads the same as x.
    case opIndirect: {
        if (kids.empty())
            return {};
        const TExprNode& x = m_nodes[size_t(kids[0])];
        const QString name = x.kind == kNodeOperand && x.operandType == kOperandName
                                 ? x.text
                                 : EvaluateNode(kids[0]).toText();
        return GetVariable(name);
    }
    case opIndex: {
        const ExprValue v = GetVariable(n.text);
        if (!v.isText() || kids.empty())
            return {};
        const qint64 i = EvaluateNode(kids[0]).toInt64();
        const QString s = v.toText();
        // Indexes count from 1, so with s holding 'abc', s[2] gives b, while 0 and 4 give a
        // default value.
        if (i < 1 || i > s.size())
            return {};
        return ExprValue::text(s.mid(qsizetype(i - 1), 1));
    }
    default:
        return {}; // ":" on its own, ",", "::"
    }
}

} // namespace torvane
