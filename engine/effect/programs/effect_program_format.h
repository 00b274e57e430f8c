// Operator programs inside effect data: little-endian 32-bit words, an opcode first and its operands after
// it, sub-expressions written in full in prefix order. The same opcode number means a different operator
// at a scalar, vector, matrix, angle-pair, object or statement position: the reading operator fixes the
// type of each operand. These are the opcode numbers of each table and the limits the verifier holds.
#pragma once

#include <cstdint>

namespace zuno::effect_program {

enum class EValueType : std::uint8_t { kScalar, kVector, kMatrix, kAnglePair, kObject, kStatement };

inline constexpr std::uint32_t kStatementCount = 6;
inline constexpr std::uint32_t kObjectCount = 5;
inline constexpr std::uint32_t kMatrixCount = 20;
inline constexpr std::uint32_t kAnglePairCount = 4;
inline constexpr std::uint32_t kScalarCount = 48;
inline constexpr std::uint32_t kVectorCount = 40;

// Scalar code 6 names at most this many arguments.
inline constexpr std::uint32_t kMaxArguments = 8;
// Deepest nesting of expressions a verified program may have.
inline constexpr std::uint32_t kMaxNesting = 64;
// The largest context a holder may declare: every context offset lies inside it.
inline constexpr std::uint32_t kMaxContextSize = 4096;
// An inline handler record: word 1 its kind, word 2 its bound row.
inline constexpr std::uint32_t kHandlerKindWord = 1;
inline constexpr std::uint32_t kHandlerRowWord = 2;
inline constexpr std::uint32_t kHandlerRecordMinSize = 12;

namespace statement {
inline constexpr std::uint32_t kStoreVector0 = 0;  // .. 3: vector expr into vector register n
inline constexpr std::uint32_t kStoreMatrix0 = 4;  // .. 5: matrix expr into matrix register n - 4
}  // namespace statement

namespace object {
inline constexpr std::uint32_t kHandle = 0;    // o: the record the handle at context + o names
inline constexpr std::uint32_t kEmbedded = 1;  // o: the record at context + o
inline constexpr std::uint32_t kRelativeRebind = 2;
inline constexpr std::uint32_t kPointerRebind = 3;
inline constexpr std::uint32_t kRelative = 4;  // o: the record at context + o + the signed value stored there
}  // namespace object

namespace angle {
inline constexpr std::uint32_t kRaw = 0;          // cosine word, sine word
inline constexpr std::uint32_t kAngle = 1;        // s radians
inline constexpr std::uint32_t kBetween = 2;      // a, b
inline constexpr std::uint32_t kBetweenUnit = 3;  // a, b of unit length
}  // namespace angle

namespace matrix {
inline constexpr std::uint32_t kCopy = 0;
inline constexpr std::uint32_t kConstant = 1;  // r
inline constexpr std::uint32_t kField = 2;     // o
inline constexpr std::uint32_t kIdentity = 3;
inline constexpr std::uint32_t kMultiply = 4;      // m1, m2
inline constexpr std::uint32_t kScaleColumns = 5;  // m, v
inline constexpr std::uint32_t kRotate = 6;        // m, k, p
inline constexpr std::uint32_t kTranslate = 7;     // m, v
inline constexpr std::uint32_t kScale = 8;         // v
inline constexpr std::uint32_t kAxisAngle = 9;     // k, p
inline constexpr std::uint32_t kInverse = 10;      // m
inline constexpr std::uint32_t kTranspose = 11;    // m
inline constexpr std::uint32_t kRows = 12;         // four v
inline constexpr std::uint32_t kSelect = 13;
inline constexpr std::uint32_t kComputedSelect = 14;
inline constexpr std::uint32_t kRegister0 = 15;
inline constexpr std::uint32_t kRegister1 = 16;
inline constexpr std::uint32_t kSequence = 17;        // st, m
inline constexpr std::uint32_t kRelativeRebind = 18;  // o, m
inline constexpr std::uint32_t kPointerRebind = 19;   // o, m
}  // namespace matrix

namespace scalar {
inline constexpr std::uint32_t kConstant = 0;           // c
inline constexpr std::uint32_t kField = 1;              // o
inline constexpr std::uint32_t kRandom = 2;             // c1, c2
inline constexpr std::uint32_t kNoise = 3;              // s, c, n
inline constexpr std::uint32_t kSignedNoise = 4;        // s, c, n
inline constexpr std::uint32_t kLet = 5;                // s1, s2
inline constexpr std::uint32_t kArguments = 6;          // n, n times s, s
inline constexpr std::uint32_t kNegate = 7;             // s
inline constexpr std::uint32_t kWrap = 8;               // s1, s2
inline constexpr std::uint32_t kWrapConstant = 9;       // s, c
inline constexpr std::uint32_t kAdd = 10;               // s1, s2
inline constexpr std::uint32_t kAddConstant = 11;       // s, c
inline constexpr std::uint32_t kSubtract = 12;          // s1, s2
inline constexpr std::uint32_t kMultiply = 13;          // s1, s2
inline constexpr std::uint32_t kMultiplyConstant = 14;  // s, c
inline constexpr std::uint32_t kDivide = 15;            // s1, s2
inline constexpr std::uint32_t kSum = 16;               // n, n times s
inline constexpr std::uint32_t kProduct = 17;           // n, n times s
inline constexpr std::uint32_t kSquare = 18;
inline constexpr std::uint32_t kCube = 19;
inline constexpr std::uint32_t kPolynomial = 20;  // n, s, n constants
inline constexpr std::uint32_t kSquareRoot = 21;
inline constexpr std::uint32_t kSine = 22;
inline constexpr std::uint32_t kCosine = 23;
inline constexpr std::uint32_t kTangent = 24;
inline constexpr std::uint32_t kExponential = 25;
inline constexpr std::uint32_t kLogarithm = 26;
inline constexpr std::uint32_t kUnlessNegative = 27;  // s, length, expr
inline constexpr std::uint32_t kSelect = 28;
inline constexpr std::uint32_t kComputedSelect = 29;
inline constexpr std::uint32_t kLinearCurve = 30;      // s, n, n (key, value) pairs
inline constexpr std::uint32_t kCubicCurve = 31;       // s, n, start key, n (end, c0, c1, c2, c3), final
inline constexpr std::uint32_t kFieldRatio3 = 32;      // o1 .. o3
inline constexpr std::uint32_t kFieldRatio5 = 33;      // o1 .. o5
inline constexpr std::uint32_t kFieldRatio7 = 34;      // o1 .. o7
inline constexpr std::uint32_t kMax = 35;              // s1, s2
inline constexpr std::uint32_t kMaxConstant = 36;      // s, c
inline constexpr std::uint32_t kMin = 37;              // s1, s2
inline constexpr std::uint32_t kMinConstant = 38;      // s, c
inline constexpr std::uint32_t kLength = 39;           // v
inline constexpr std::uint32_t kSquaredLength = 40;    // v
inline constexpr std::uint32_t kDot = 41;              // a, b
inline constexpr std::uint32_t kDistance = 42;         // a, b
inline constexpr std::uint32_t kSquaredDistance = 43;  // a, b
inline constexpr std::uint32_t kSequence = 44;         // st, s
inline constexpr std::uint32_t kRelativeRebind = 45;   // o, s
inline constexpr std::uint32_t kHarmonic = 46;         // s, c, n, ca, cb
inline constexpr std::uint32_t kPointerRebind = 47;    // o, s
}  // namespace scalar

namespace vector {
inline constexpr std::uint32_t kCopy = 0;             // v
inline constexpr std::uint32_t kConstant = 1;         // r
inline constexpr std::uint32_t kField = 2;            // o
inline constexpr std::uint32_t kNormalize = 3;        // v
inline constexpr std::uint32_t kAdd = 4;              // a, b
inline constexpr std::uint32_t kSubtract = 5;         // a, b
inline constexpr std::uint32_t kWeightedSum = 6;      // n, n (v, f)
inline constexpr std::uint32_t kScaledSum = 7;        // n, n (v, s)
inline constexpr std::uint32_t kScale = 8;            // v, s
inline constexpr std::uint32_t kScaleConstant = 9;    // v, f
inline constexpr std::uint32_t kCross = 10;           // a, b
inline constexpr std::uint32_t kTransform = 11;       // v, m
inline constexpr std::uint32_t kProject = 12;         // a, b
inline constexpr std::uint32_t kProjectOnLine = 13;   // a, b, c
inline constexpr std::uint32_t kReject = 14;          // a, b
inline constexpr std::uint32_t kProjectOnPlane = 15;  // a, b, c
inline constexpr std::uint32_t kMultiply = 16;        // a, b
inline constexpr std::uint32_t kRotate = 17;          // a, k, p
inline constexpr std::uint32_t kRotateAbout = 18;     // a, k, c, p
inline constexpr std::uint32_t kCompose = 19;         // s1, s2, s3, w
inline constexpr std::uint32_t kSpherical = 20;       // p1, p2, s, w
inline constexpr std::uint32_t kCylindrical = 21;     // p, s1, s2, w
inline constexpr std::uint32_t kSelect = 22;
inline constexpr std::uint32_t kComputedSelect = 23;
inline constexpr std::uint32_t kRegister0 = 24;       // .. 27
inline constexpr std::uint32_t kMatrix0Row0 = 28;     // .. 31
inline constexpr std::uint32_t kMatrix1Row0 = 32;     // .. 35
inline constexpr std::uint32_t kSequence = 36;        // st, v
inline constexpr std::uint32_t kRelativeRebind = 37;  // o, v
inline constexpr std::uint32_t kObject = 38;          // obj
inline constexpr std::uint32_t kPointerRebind = 39;   // o, v
}  // namespace vector

}  // namespace zuno::effect_program
