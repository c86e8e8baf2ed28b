#pragma once
// Dialogs compose their statements from " key=value" fragments, each made with its own
// printf format so that a statement reads back exactly as its dialog wrote it:
//
//   return StatementBuilder("SUM3D2D")
//       .Add(" fin=%s", v.fin)
//       .Add(" fout=%s", v.fout)
//       .AddIf(v.first != 1, " first=%d", v.first)
//       .Append(v.maskKeys)
//       .End();                                  // "SUM3D2D fin=a fout=b ;"
//
// Strings are passed as std::string and floats are widened as printf does, so a fragment
// reads the same as the format written in the dialog's description.
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace qnw {

class StatementBuilder {
public:
    explicit StatementBuilder(std::string_view keyword) : text_(keyword) {}

    // One fragment made with its printf format.
    template <typename... Args>
    StatementBuilder& Add(const char* format, const Args&... args) {
        AppendFormatted(format, Pass(args)...);
        return *this;
    }
    // The fragment only when `when` holds (a key the statement leaves out otherwise).
    template <typename... Args>
    StatementBuilder& AddIf(bool when, const char* format, const Args&... args) {
        if (when) AppendFormatted(format, Pass(args)...);
        return *this;
    }
    // A fragment whose inner blanks are removed (padded numbers): the parser splits at blanks.
    template <typename... Args>
    StatementBuilder& AddCompact(const char* format, const Args&... args) {
        const std::size_t from = text_.size();
        AppendFormatted(format, Pass(args)...);
        RemoveBlanksFrom(from);
        return *this;
    }
    // Text already made (the mask keys of the execution-mask dialog).
    StatementBuilder& Append(std::string_view text) {
        text_.append(text);
        return *this;
    }
    // The statement with its closing " ;".
    std::string End() const { return text_ + " ;"; }

private:
    static const char* Pass(const std::string& s) { return s.c_str(); }
    static double Pass(float v) { return static_cast<double>(v); }
    template <typename T>
    static T Pass(T v) requires std::is_arithmetic_v<T> || std::is_pointer_v<T> {
        return v;
    }

    void AppendFormatted(const char* format, ...);
    void RemoveBlanksFrom(std::size_t from);

    std::string text_;
};

}  // namespace qnw
