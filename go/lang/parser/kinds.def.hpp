// The one table of Go token and node kinds.
//
// Every consumer defines the X macro it needs, expands the table and undefines it:
// kind numbers, display names, fixed token texts and the typed-view information
// (typed node type and the variant of each sum type a node kind selects) all come
// from here. No include guard: the file is meant to be expanded several times.
//
// QELVISH_GO_TOKEN_KINDS(X): X(Name, "fixed text" or nullptr), in kind order.
//
// QELVISH_GO_NODE_KINDS(X): X(Name, Typed, Expr, Type, Stmt, Decl, TySpec, IntfcElem)
//   in kind order, where
//   Typed     the typed node type admitting the kind (NONE for SelectCase);
//             grouped types: FileRoot, UnaryExpr, BinExpr, TypeExpr, IncDecStmt;
//   Expr      the variant of the Expr sum type the kind selects, or NONE;
//   Type      the variant of the Type sum type, or NONE (the typed type of that
//             variant is named like the variant: NamedType, SelType, PtrType ...);
//   Stmt, Decl, TySpec, IntfcElem: likewise for the other sum types.
// Variant numbers follow from the order of the QELVISH_GO_*_VARIANTS tables below.
// The macro tables read best as laid out by hand.
// clang-format off

#define QELVISH_GO_TOKEN_KINDS(X) \
  X(Id, nullptr)                  \
  X(KwBreak, "break")             \
  X(KwCase, "case")               \
  X(KwChan, "chan")               \
  X(KwConst, "const")             \
  X(KwContinue, "continue")       \
  X(KwDefault, "default")         \
  X(KwDefer, "defer")             \
  X(KwElse, "else")               \
  X(KwFallthrough, "fallthrough") \
  X(KwFor, "for")                 \
  X(KwFunc, "func")               \
  X(KwGo, "go")                   \
  X(KwGoto, "goto")               \
  X(KwIf, "if")                   \
  X(KwImport, "import")           \
  X(KwIntfc, "interface")         \
  X(KwMap, "map")                 \
  X(KwPackage, "package")         \
  X(KwRange, "range")             \
  X(KwReturn, "return")           \
  X(KwSelect, "select")           \
  X(KwStruct, "struct")           \
  X(KwSwitch, "switch")           \
  X(KwType, "type")               \
  X(KwVar, "var")                 \
  X(Plus, "+")                    \
  X(Minus, "-")                   \
  X(Mult, "*")                    \
  X(Div, "/")                     \
  X(Mod, "%")                     \
  X(BitAnd, "&")                  \
  X(BitOr, "|")                   \
  X(BitXor, "^")                  \
  X(LShift, "<<")                 \
  X(RShift, ">>")                 \
  X(BitAndNot, "&^")              \
  X(PlusAssign, "+=")             \
  X(MinusAssign, "-=")            \
  X(MultAssign, "*=")             \
  X(DivAssign, "/=")              \
  X(ModAssign, "%=")              \
  X(BitAndAssign, "&=")           \
  X(BitOrAssign, "|=")            \
  X(BitXorAssign, "^=")           \
  X(LShiftAssign, "<<=")          \
  X(RShiftAssign, ">>=")          \
  X(BitAndNotAssign, "&^=")       \
  X(LogicAnd, "&&")               \
  X(LogicOr, "||")                \
  X(ChanDir, "<-")                \
  X(Inc, "++")                    \
  X(Dec, "--")                    \
  X(Eq, "==")                     \
  X(Lt, "<")                      \
  X(Gt, ">")                      \
  X(Assign, "=")                  \
  X(Not, "!")                     \
  X(Tilde, "~")                   \
  X(NotEq, "!=")                  \
  X(Lte, "<=")                    \
  X(Gte, ">=")                    \
  X(VarDclAssign, ":=")           \
  X(RestArgs, "...")              \
  X(LeftParen, "(")               \
  X(RightParen, ")")              \
  X(LeftSquare, "[")              \
  X(RightSquare, "]")             \
  X(LeftCurly, "{")               \
  X(RightCurly, "}")              \
  X(Comma, ",")                   \
  X(Semicolon, ";")               \
  X(Dot, ".")                     \
  X(Colon, ":")                   \
  X(DecIntLit, nullptr)           \
  X(BinIntLit, nullptr)           \
  X(OctIntLit, nullptr)           \
  X(HexIntLit, nullptr)           \
  X(DecFloatLit, nullptr)         \
  X(HexFloatLit, nullptr)         \
  X(ImDecIntLit, nullptr)         \
  X(ImBinIntLit, nullptr)         \
  X(ImOctIntLit, nullptr)         \
  X(ImHexIntLit, nullptr)         \
  X(ImDecFloatLit, nullptr)       \
  X(ImHexFloatLit, nullptr)       \
  X(RuneLit, nullptr)             \
  X(RawStringLit, nullptr)        \
  X(StringLit, nullptr)           \
  X(LineComment, nullptr)         \
  X(MultiLineComment, nullptr)    \
  X(Ws, nullptr)                  \
  X(Error, nullptr)               \
  X(SkippedBody, nullptr)

// Row order gives the kind numbers, counted from 0: Root is 0, IdExpr 4, LogicOrExpr 19. Moving a
// row renumbers the kinds after it, and a new row has to go inside the right run, or the kind
// groups below will miss it. A row may fill several sum-type columns, since one syntax can play
// several parts: StarExpr is a Unary expression and a PtrType, because `*x` reads as a dereference
// or a pointer type, and VarDecl is both a statement and a declaration. Notes between rows must
// use the block form, as a line comment would swallow the continued lines.
#define QELVISH_GO_NODE_KINDS(X)                                                        \
  /*  Name               Typed              Expr          Type        Stmt             Decl        TySpec       IntfcElem */ \
  X(Root,              FileRoot,          NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(PackDecl,          PackDecl,          NONE,         NONE,       NONE,            PackDecl,   NONE,        NONE)       \
  X(ImportDecl,        ImportDecl,        NONE,         NONE,       NONE,            ImportDecl, NONE,        NONE)       \
  X(ImportSpec,        ImportSpec,        NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(IdExpr,            IdExpr,            Id,           NamedType,  NONE,            NONE,       NONE,        NONE)       \
  X(ArrayType,         TypeExpr,          Type,         ArrayType,  NONE,            NONE,       NONE,        NONE)       \
  X(SliceType,         TypeExpr,          Type,         SliceType,  NONE,            NONE,       NONE,        NONE)       \
  X(MapType,           TypeExpr,          Type,         MapType,    NONE,            NONE,       NONE,        NONE)       \
  X(ChanType,          TypeExpr,          Type,         ChanType,   NONE,            NONE,       NONE,        NONE)       \
  X(StructType,        TypeExpr,          Type,         StructType, NONE,            NONE,       NONE,        NONE)       \
  X(FnType,            TypeExpr,          Type,         FnType,     NONE,            NONE,       NONE,        NONE)       \
  X(IntfcType,         TypeExpr,          Type,         IntfcType,  NONE,            NONE,       NONE,        NONE)       \
  X(UnaryPlusExpr,     UnaryExpr,         Unary,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(UnaryMinusExpr,    UnaryExpr,         Unary,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(UnaryNotExpr,      UnaryExpr,         Unary,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(UnaryBitCompExpr,  UnaryExpr,         Unary,        UndType,    NONE,            NONE,       NONE,        NONE)       \
  X(StarExpr,          UnaryExpr,         Unary,        PtrType,    NONE,            NONE,       NONE,        NONE)       \
  X(AddrExpr,          UnaryExpr,         Unary,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(RecvExpr,          UnaryExpr,         Unary,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(LogicOrExpr,       BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(LogicAndExpr,      BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(EqExpr,            BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(NotEqExpr,         BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(LtExpr,            BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(LteExpr,           BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(GtExpr,            BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(GteExpr,           BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(PlusExpr,          BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(MinusExpr,         BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(BitOrExpr,         BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(BitXorExpr,        BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(MultExpr,          BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(DivExpr,           BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(ModExpr,           BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(LShiftExpr,        BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(RShiftExpr,        BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(BitAndExpr,        BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(BitAndNotExpr,     BinExpr,           Bin,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(ParensExpr,        ParensExpr,        Parens,       ParensType, NONE,            NONE,       NONE,        NONE)       \
  X(IntLitExpr,        IntLitExpr,        IntLit,       NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(FloatLitExpr,      FloatLitExpr,      FloatLit,     NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(ImLitExpr,         ImLitExpr,         ImLit,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(RuneLitExpr,       RuneLitExpr,       RuneLit,      NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(StrLitExpr,        StrLitExpr,        StrLit,       NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(CompLitExpr,       CompLitExpr,       CompLit,      NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(CompLitValueExpr,  CompLitValueExpr,  CompLitValue, NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(FnLitExpr,         FnLitExpr,         FnLit,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(SelExpr,           SelExpr,           Sel,          SelType,    NONE,            NONE,       NONE,        NONE)       \
  X(IdxExpr,           IdxExpr,           Idx,          TyInstType, NONE,            NONE,       NONE,        NONE)       \
  X(SliceExpr,         SliceExpr,         Slice,        NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(TyAssertExpr,      TyAssertExpr,      TyAssert,     NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(TySwitchGuardExpr, TySwitchGuardExpr, TySwitchGuard,NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(AppExpr,           AppExpr,           App,          NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(TyDecl,            TyDecl,            NONE,         NONE,       TyDecl,          TyDecl,     NONE,        NONE)       \
  X(VarDecl,           VarDecl,           NONE,         NONE,       VarDecl,         VarDecl,    NONE,        NONE)       \
  X(FnDecl,            FnDecl,            NONE,         NONE,       NONE,            FnDecl,     NONE,        NONE)       \
  X(ErrDecl,           ErrDecl,           NONE,         NONE,       NONE,            ErrDecl,    NONE,        NONE)       \
  X(ExprStmt,          ExprStmt,          NONE,         NONE,       ExprStmt,        NONE,       NONE,        NONE)       \
  X(SendStmt,          SendStmt,          NONE,         NONE,       SendStmt,        NONE,       NONE,        NONE)       \
  X(IncStmt,           IncDecStmt,        NONE,         NONE,       IncDecStmt,      NONE,       NONE,        NONE)       \
  X(DecStmt,           IncDecStmt,        NONE,         NONE,       IncDecStmt,      NONE,       NONE,        NONE)       \
  X(AssignStmt,        AssignStmt,        NONE,         NONE,       AssignStmt,      NONE,       NONE,        NONE)       \
  X(RangeClauseStmt,   RangeClauseStmt,   NONE,         NONE,       RangeClauseStmt, NONE,       NONE,        NONE)       \
  X(LabelStmt,         LabelStmt,         NONE,         NONE,       LabelStmt,       NONE,       NONE,        NONE)       \
  X(GoStmt,            GoStmt,            NONE,         NONE,       GoStmt,          NONE,       NONE,        NONE)       \
  X(ReturnStmt,        ReturnStmt,        NONE,         NONE,       ReturnStmt,      NONE,       NONE,        NONE)       \
  X(BreakStmt,         BreakStmt,         NONE,         NONE,       BreakStmt,       NONE,       NONE,        NONE)       \
  X(ContinueStmt,      ContinueStmt,      NONE,         NONE,       ContinueStmt,    NONE,       NONE,        NONE)       \
  X(GotoStmt,          GotoStmt,          NONE,         NONE,       GotoStmt,        NONE,       NONE,        NONE)       \
  X(FallthroughStmt,   FallthroughStmt,   NONE,         NONE,       FallthroughStmt, NONE,       NONE,        NONE)       \
  X(BlockStmt,         BlockStmt,         NONE,         NONE,       BlockStmt,       NONE,       NONE,        NONE)       \
  X(IfStmt,            IfStmt,            NONE,         NONE,       IfStmt,          NONE,       NONE,        NONE)       \
  X(SwitchStmt,        SwitchStmt,        NONE,         NONE,       SwitchStmt,      NONE,       NONE,        NONE)       \
  X(SelectStmt,        SelectStmt,        NONE,         NONE,       SelectStmt,      NONE,       NONE,        NONE)       \
  X(ForStmt,           ForStmt,           NONE,         NONE,       ForStmt,         NONE,       NONE,        NONE)       \
  X(DeferStmt,         DeferStmt,         NONE,         NONE,       DeferStmt,       NONE,       NONE,        NONE)       \
  X(EmptyStmt,         EmptyStmt,         NONE,         NONE,       EmptyStmt,       NONE,       NONE,        NONE)       \
  X(SwitchCaseStmt,    SwitchCaseStmt,    NONE,         NONE,       SwitchCaseStmt,  NONE,       NONE,        NONE)       \
  X(SelectCaseStmt,    SelectCaseStmt,    NONE,         NONE,       SelectCaseStmt,  NONE,       NONE,        NONE)       \
  X(DefaultCaseStmt,   DefaultCaseStmt,   NONE,         NONE,       DefaultCaseStmt, NONE,       NONE,        NONE)       \
  X(ErrStmt,           ErrStmt,           NONE,         NONE,       ErrStmt,         NONE,       NONE,        NONE)       \
  X(ExprList,          ExprList,          NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(KeyedElement,      KeyedElement,      NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(VarSpec,           VarSpec,           NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(FuncSign,          FuncSign,          NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(ParamList,         ParamList,         NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(ParamSpec,         ParamSpec,         NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(IdList,            IdList,            NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(TyParamList,       TyParamList,       NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(TyParamDecl,       TyParamDecl,       NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(SelectCase,        NONE,              NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(FieldSpec,         FieldSpec,         NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(FieldTag,          FieldTag,          NONE,         NONE,       NONE,            NONE,       NONE,        NONE)       \
  X(MethodElem,        MethodElem,        NONE,         NONE,       NONE,            NONE,       NONE,        MethodElem) \
  X(TyElem,            TyElem,            NONE,         NONE,       NONE,            NONE,       NONE,        TyElem)     \
  X(ErrElem,           ErrElem,           NONE,         NONE,       NONE,            NONE,       NONE,        ErrElem)    \
  X(TyAliasSpec,       TyAliasSpec,       NONE,         NONE,       NONE,            NONE,       TyAliasSpec, NONE)       \
  X(TyDefSpec,         TyDefSpec,         NONE,         NONE,       NONE,            NONE,       TyDefSpec,   NONE)       \
  X(MethodReceiver,    MethodReceiver,    NONE,         NONE,       NONE,            NONE,       NONE,        NONE)

// Variant orders of the sum types: X(Variant, HeldTypedType).
#define QELVISH_GO_EXPR_VARIANTS(X)                                              \
  X(Id, IdExpr) X(Unary, UnaryExpr) X(Bin, BinExpr) X(Parens, ParensExpr)        \
  X(IntLit, IntLitExpr) X(FloatLit, FloatLitExpr) X(ImLit, ImLitExpr)            \
  X(RuneLit, RuneLitExpr) X(StrLit, StrLitExpr) X(CompLit, CompLitExpr)          \
  X(CompLitValue, CompLitValueExpr) X(FnLit, FnLitExpr) X(Sel, SelExpr)          \
  X(Idx, IdxExpr) X(Slice, SliceExpr) X(TyAssert, TyAssertExpr)                  \
  X(TySwitchGuard, TySwitchGuardExpr) X(App, AppExpr) X(Type, TypeExpr)

// Each variant here is named in the Type column of exactly one row of the node table, so a new
// type kind needs an entry in both places. Seven of them, ArrayType to IntfcType, come from kinds
// that are only types, and these also select the Type variant of Expr. The other six come from
// kinds shared with expressions: `a.B` parses to a SelExpr, which is Sel as an expression and
// SelType as a type. The order is not that of the rows: UndType is last here, while its row,
// UnaryBitCompExpr, stands before that of StarExpr, which selects PtrType.
#define QELVISH_GO_TYPE_VARIANTS(X)                                              \
  X(NamedType, NamedType) X(SelType, SelType) X(TyInstType, TyInstType)          \
  X(ParensType, ParensType) X(PtrType, PtrType) X(ArrayType, ArrayType)          \
  X(SliceType, SliceType) X(MapType, MapType) X(ChanType, ChanType)              \
  X(StructType, StructType) X(FnType, FnType) X(IntfcType, IntfcType)            \
  X(UndType, UndType)

// The variants from ExprStmt to ErrStmt keep the order of the node rows, but they are one fewer
// than the rows, since IncStmt and DecStmt both select IncDecStmt. From AssignStmt on, a kind's
// distance from ExprStmt is therefore one more than its variant's: the AssignStmt row is 4 after
// it, the variant 3. TyDecl and VarDecl come last here although their rows precede ExprStmt, so a
// range test over the Stmt node group does not find them and they have to be asked for separately.
#define QELVISH_GO_STMT_VARIANTS(X)                                              \
  X(ExprStmt, ExprStmt) X(SendStmt, SendStmt) X(IncDecStmt, IncDecStmt)          \
  X(AssignStmt, AssignStmt) X(RangeClauseStmt, RangeClauseStmt)                  \
  X(LabelStmt, LabelStmt) X(GoStmt, GoStmt) X(ReturnStmt, ReturnStmt)            \
  X(BreakStmt, BreakStmt) X(ContinueStmt, ContinueStmt) X(GotoStmt, GotoStmt)    \
  X(FallthroughStmt, FallthroughStmt) X(BlockStmt, BlockStmt) X(IfStmt, IfStmt)  \
  X(SwitchStmt, SwitchStmt) X(SelectStmt, SelectStmt) X(ForStmt, ForStmt)        \
  X(DeferStmt, DeferStmt) X(EmptyStmt, EmptyStmt)                                \
  X(SwitchCaseStmt, SwitchCaseStmt) X(SelectCaseStmt, SelectCaseStmt)            \
  X(DefaultCaseStmt, DefaultCaseStmt) X(ErrStmt, ErrStmt) X(TyDecl, TyDecl)      \
  X(VarDecl, VarDecl)

// The order differs from that of the rows: PackDecl is the second row of the node table but the
// fifth variant here, so a variant cannot be worked out from a kind by subtraction and has to be
// looked up through the Decl column. The rows are not contiguous either, as PackDecl and
// ImportDecl stand near the top and the other four follow AppExpr, which rules out a
// first-and-last-kind group for declarations. TyDecl and VarDecl are also statement variants, as
// Go allows both inside function bodies.
#define QELVISH_GO_DECL_VARIANTS(X)                                              \
  X(ImportDecl, ImportDecl) X(TyDecl, TyDecl) X(VarDecl, VarDecl)                \
  X(FnDecl, FnDecl) X(PackDecl, PackDecl) X(ErrDecl, ErrDecl)

// The two forms a Go type declaration can hold: `type A = B` is an alias and names the same type,
// while `type A B` defines a new one. Each variant is selected by the one node kind of the same
// name, through the TySpec column.
#define QELVISH_GO_TYSPEC_VARIANTS(X) X(TyAliasSpec, TyAliasSpec) X(TyDefSpec, TyDefSpec)

// A Go interface lists methods, such as `Close() error`, and type elements, such as `~int |
// string`; these are the first two variants. ErrElem is the third, so text that fits neither still
// has a place among the elements. Along with ErrDecl and ErrStmt it is one of the error kinds that
// make predeclared_non_refs give up on a tree and return every bit, so a further error kind would
// have to be added to that test as well.
#define QELVISH_GO_INTFC_ELEM_VARIANTS(X) X(MethodElem, MethodElem) X(TyElem, TyElem) X(ErrElem, ErrElem)

// Kind groups: X(Group, first kind, last kind), each a contiguous run of the
// tables above. Everything that asks "is this kind a keyword / literal / binary
// expression" goes through these bounds, so reordering a table moves them along.
#define QELVISH_GO_TOKEN_GROUPS(X)                                               \
  X(Keyword, KwBreak, KwVar)                  /* the reserved words */           \
  X(CompoundAssign, PlusAssign, BitAndNotAssign)                                 \
  X(Literal, DecIntLit, StringLit)                                               \
  X(NumberLiteral, DecIntLit, ImHexFloatLit)                                     \
  X(IntLiteral, DecIntLit, HexIntLit)                                            \
  X(FloatLiteral, DecFloatLit, HexFloatLit)                                      \
  X(RealLiteral, DecIntLit, HexFloatLit)      /* numbers without the "i" */      \
  X(ImaginaryLiteral, ImDecIntLit, ImHexFloatLit)                                \
  X(StringLiteral, RawStringLit, StringLit)                                      \
  X(Trivia, LineComment, Ws)

// Both bounds belong to the group, and groups may nest: Type, Unary, Binary and Literal all lie
// within Expr, so a kind can be in two at once and a test for Expr also accepts ArrayType. Binary
// spans 19 kinds, numbers 19 to 37, and MultExpr, number 31, is at distance 12 from its start;
// reordering rows inside Unary or Binary changes such distances even when the bounds stay put.
// Literal covers just the five basic literals: CompLitExpr and FnLitExpr come after StrLitExpr and
// are outside it. Kinds from ExprList on, such as ParamList, are in no group.
#define QELVISH_GO_NODE_GROUPS(X)                                                \
  X(Type, ArrayType, IntfcType)                                                  \
  X(Unary, UnaryPlusExpr, RecvExpr)           /* in UnaryOp order */             \
  X(Binary, LogicOrExpr, BitAndNotExpr)       /* in binary operator order */     \
  X(Expr, IdExpr, AppExpr)                                                       \
  X(Literal, IntLitExpr, StrLitExpr)                                             \
  X(Stmt, ExprStmt, ErrStmt)                  /* TyDecl and VarDecl are too */

// Typed node types that admit more than one kind, or a kind under another name:
// X(TypedType, first kind, last kind) — a contiguous kind range.
#define QELVISH_GO_GROUPED_TYPES(X)                                              \
  X(FileRoot, Root, Root) X(TypeExpr, ArrayType, IntfcType)                      \
  X(UnaryExpr, UnaryPlusExpr, RecvExpr) X(BinExpr, LogicOrExpr, BitAndNotExpr)   \
  X(IncDecStmt, IncStmt, DecStmt) X(NamedType, IdExpr, IdExpr)                   \
  X(SelType, SelExpr, SelExpr) X(TyInstType, IdxExpr, IdxExpr)                   \
  X(ParensType, ParensExpr, ParensExpr) X(PtrType, StarExpr, StarExpr)           \
  X(UndType, UnaryBitCompExpr, UnaryBitCompExpr)
// clang-format on
