/*
 * Assembles a Direct3D 9 shader token stream: version token, a comment holding the constant table,
 * the instructions and the end token. AddConstant and AddInstruction collect their input in call
 * order, and Write builds the stream from it without changing the object, so it can be called
 * again after more is added. The table is first built as bytes, with strings appended as their
 * offsets are needed, and then packed into words. Instruction parameters are passed through as
 * given, with no check against the declared constants.
 */
#include "tools/content/shader_code_writer.h"

#include <cstddef>
#include <string>

namespace content {
namespace {

constexpr std::uint32_t kConstantTableTag = 0x42415443u;  // 'CTAB'
constexpr std::uint32_t kCommentOpcode = 0xFFFEu;
constexpr std::uint32_t kEndToken = 0x0000FFFFu;
// The comment token keeps its length in 15 bits, which sets this limit.
constexpr std::uint32_t kMaxCommentWords = 0x7FFFu;
// Seven 32-bit fields, at offsets 0 to 24.
constexpr std::size_t kHeaderBytes = 28;
constexpr std::size_t kConstantInfoBytes = 20;
constexpr std::size_t kTypeInfoBytes = 16;
constexpr char kCreator[] = "varnholt content";

// Keeps the low 16 bits of the value and drops the rest.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    Put16(out, at, value & 0xFFFFu);
    Put16(out, at + 2, value >> 16);
}

// Appends a zero-terminated string and answers its offset.
std::uint32_t AppendString(std::vector<std::uint8_t>& out, const std::string& text) {
    const std::size_t at = out.size();
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return static_cast<std::uint32_t>(at);
}

}  // namespace

CShaderCodeWriter::CShaderCodeWriter(EShaderStage stage, std::uint32_t major, std::uint32_t minor)
    : stage(stage), major(major), minor(minor) {}

void CShaderCodeWriter::AddConstant(const SShaderConstant& constant) {
    constants.push_back(constant);
}

bool CShaderCodeWriter::AddInstruction(std::uint16_t opcode, const std::vector<std::uint32_t>& parameters) {
    // The parameter count has four bits in the token, hence at most 15. Comment and end tokens are
    // refused because Write places them itself; a refused call adds nothing.
    if (parameters.size() > 15 || opcode == kCommentOpcode || opcode == kEndToken) return false;
    // Opcode 1 with two parameters becomes 0x02000001.
    instructions.push_back(opcode | static_cast<std::uint32_t>(parameters.size()) << 24);
    instructions.insert(instructions.end(), parameters.begin(), parameters.end());
    return true;
}

std::vector<std::uint32_t> CShaderCodeWriter::Write() const {
    const bool pixel = stage == EShaderStage::Pixel;
    // Version 3.0 gives 0xFFFF0300 for a pixel shader and 0xFFFE0300 for a vertex shader.
    const std::uint32_t version =
        (pixel ? 0xFFFF0000u : 0xFFFE0000u) | (major & 0xFFu) << 8 | (minor & 0xFFu);

    // Header, then every constant's info, then every type info, then the strings.
    const std::size_t infoOffset = kHeaderBytes;
    const std::size_t typeOffset = infoOffset + constants.size() * kConstantInfoBytes;
    // Sizes the fixed records up front so that strings can be appended behind them. With two
    // constants the infos start at 28, the types at 68 and the strings at 100, counted from the
    // table's start, after the tag.
    std::vector<std::uint8_t> table(typeOffset + constants.size() * kTypeInfoBytes);
    Put32(table, 0, kHeaderBytes);
    // AppendString may move the table's storage; Put32 indexes it afterwards, so the offset
    // reaches the grown table.
    Put32(table, 4, AppendString(table, kCreator));
    Put32(table, 8, version);
    Put32(table, 12, static_cast<std::uint32_t>(constants.size()));
    Put32(table, 16, static_cast<std::uint32_t>(infoOffset));
    Put32(table, 20, 0);
    const std::string target =
        std::string(pixel ? "ps_" : "vs_") + std::to_string(major) + "_" + std::to_string(minor);
    Put32(table, 24, AppendString(table, target));
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const SShaderConstant& c = constants[i];
        const std::size_t info = infoOffset + i * kConstantInfoBytes;
        const std::size_t typeInfo = typeOffset + i * kTypeInfoBytes;
        Put32(table, info, AppendString(table, c.name));
        Put16(table, info + 4, static_cast<std::uint32_t>(c.registerSet));
        Put16(table, info + 6, c.registerIndex);
        Put16(table, info + 8, c.registerCount);
        Put16(table, info + 10, 0);
        // Each constant has its own type record, even when two types are equal.
        Put32(table, info + 12, static_cast<std::uint32_t>(typeInfo));
        // Zero means the constant has no default value.
        Put32(table, info + 16, 0);
        Put16(table, typeInfo, static_cast<std::uint32_t>(c.constantClass));
        Put16(table, typeInfo + 2, static_cast<std::uint32_t>(c.type));
        Put16(table, typeInfo + 4, c.rows);
        Put16(table, typeInfo + 6, c.columns);
        Put16(table, typeInfo + 8, c.elements);
        // No structure members are described, so their count and list offset are zero.
        Put16(table, typeInfo + 10, 0);
        Put32(table, typeInfo + 12, 0);
    }
    // Pads with zeros to whole words, 101 bytes to 104 for example, since the loop below reads
    // four bytes at a time.
    table.resize((table.size() + 3) / 4 * 4);

    // The extra word is the tag, which counts as part of the comment. A table too large for the
    // length field makes the result empty.
    const std::size_t commentWords = 1 + table.size() / 4;
    if (commentWords > kMaxCommentWords) return {};
    std::vector<std::uint32_t> code;
    code.reserve(3 + commentWords + instructions.size());
    code.push_back(version);
    // The length lets a reader skip the comment: 31 words give 0x001FFFFE.
    code.push_back(kCommentOpcode | static_cast<std::uint32_t>(commentWords) << 16);
    code.push_back(kConstantTableTag);
    for (std::size_t at = 0; at < table.size(); at += 4) {
        code.push_back(static_cast<std::uint32_t>(table[at]) |
                       static_cast<std::uint32_t>(table[at + 1]) << 8 |
                       static_cast<std::uint32_t>(table[at + 2]) << 16 |
                       static_cast<std::uint32_t>(table[at + 3]) << 24);
    }
    code.insert(code.end(), instructions.begin(), instructions.end());
    code.push_back(kEndToken);
    return code;
}

}  // namespace content
