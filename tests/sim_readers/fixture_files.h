// Reading the real dumps copied under tests/fixtures/.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace readers_test {

std::string FixturePath(const std::string& relative);
std::string ReadText(const std::string& relative);  // "" when missing
std::vector<std::uint8_t> ReadBytes(const std::string& relative);
// Every regular file below the fixture folder, as paths relative to tests/fixtures, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);

// Names parameterised cases after their "name" field.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name(std::string_view(info.param.name));
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

// parse(text, out, &error) on a fixture file, which must succeed.
template <class Out, class Parse>
Out ParseFixture(const std::string& relative, Parse parse) {
    Out out;
    std::string error;
    EXPECT_TRUE(parse(ReadText(relative), out, &error)) << relative << ": " << error;
    return out;
}

// A damaged text and a part of the error text it must give.
struct TextErrorCase {
    const char* name;
    std::string text;
    const char* errorPart;
};

// parse(text, out, &error) must fail, say errorPart and leave out empty.
template <class Out, class Parse, class IsEmpty>
void ExpectTextError(const TextErrorCase& c, Parse parse, IsEmpty isEmpty) {
    Out out;
    std::string error;
    EXPECT_FALSE(parse(c.text, out, &error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_TRUE(isEmpty(out));
}

}  // namespace readers_test
