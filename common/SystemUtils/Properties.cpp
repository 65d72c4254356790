#include "common/SystemUtils/Properties.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/SystemUtils/DateTimeText.h"
#include "common/SystemUtils/Exceptions.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"

namespace {

const char* const kBlanks = " \t\r\n";

std::string Trim(const std::string& s)
{
    return StringUtils::trim(s, kBlanks);
}

// "${NAME}" references replaced once, left to right; a "${" without a
// closing "}" stays as it is.
std::string ExpandEnvironment(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find("${", pos);
        if (open == std::string::npos)
            break;
        const size_t close = text.find('}', open + 2);
        if (close == std::string::npos)
            break;
        out.append(text, pos, open - pos);
        const std::string name = text.substr(open + 2, close - open - 2);
        if (const char* value = std::getenv(name.c_str()))
            out.append(value);
        pos = close + 1;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string BadLine(const std::string& source, int lineNo, const char* what)
{
    return "Bad line in file: " + source + ". Line no=" + std::to_string(lineNo) + ": " + what;
}

} // namespace

void Properties::processLine(const std::string& rawLine, const std::string& source, int lineNo)
{
    const std::string line = Trim(rawLine);
    if (line.empty() || line[0] == '#')
        return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        throw FormatException(BadLine(source, lineNo, "'=' not found"));
    const std::string key = Trim(line.substr(0, eq));
    if (key.empty())
        throw FormatException(BadLine(source, lineNo, "empty property name"));
    const std::string value = Trim(ExpandEnvironment(line.substr(eq + 1)));
    m_PropertyMap.emplace(key, value);
}

void Properties::load(const std::string& path)
{
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    struct stat st {};
    // A folder opens as a stream but reads as nothing; it is no property file.
    if (!in.is_open() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        throw BadFileException("Cannot open property file " + path);
    int lineNo = 1;
    std::string line;
    try {
        while (in.good()) {
            std::getline(in, line);
            processLine(line, path, lineNo);
            ++lineNo;
        }
    } catch (const FormatException& e) {
        in.close();
        throw FormatException(e.what());
    }
    in.close();
}

void Properties::loadFromData(const std::string& text, bool rethrow)
{
    std::istringstream in(text);
    int lineNo = 1;
    std::string line;
    while (in.good()) {
        std::getline(in, line);
        try {
            processLine(line, "data", lineNo);
        } catch (const FormatException&) {
            if (rethrow)
                throw;
        }
        ++lineNo;
    }
}

const std::string* Properties::getProperty(const std::string& key) const
{
    auto it = m_PropertyMap.find(key);
    return it == m_PropertyMap.end() ? nullptr : &it->second;
}

uint32_t Properties::getPropertyAsInt(const std::string& key) const
{
    const std::string* value = getProperty(key);
    if (!value)
        throw InvalidPropertyException("Property name=" + key + " not present");
    unsigned int number = 0;
    if (!StringUtils::toIntType(*value, &number))
        throw InvalidPropertyException("Converting property " + key + " to integer failed. Value='" + *value +
                                       "'");
    return number;
}

void Properties::validate() const
{
    for (const auto& entry : m_PropertyMap) {
        const std::string& key = entry.first;
        if (key.empty() || key[0] == '#' || key.find_first_of("=\r\n") != std::string::npos)
            throw InvalidPropertyException("Invalid property name '" + key + "'");
        if (entry.second.find_first_of("\r\n") != std::string::npos)
            throw InvalidPropertyException("Invalid value of property " + key + ": line break");
    }
}

void Properties::save(std::ostream& out) const
{
    validate();
    out << "#\n" << std::flush;
    out << "#" << GetCurrentDateTimeAsString() << "\n" << std::flush;
    for (const auto& entry : m_PropertyMap)
        out << entry.first << "=" << entry.second << "\n" << std::flush;
}

void Properties::store(const std::string& path) const
{
    std::ostringstream text;
    save(text);

    // A new file is 0644; a replaced one keeps its mode and owner.
    if (!qs_posix::WriteFileAtomic(path, text.str(), {0644, true}))
        throw BadFileException("Cannot open property file " + path);
}

std::string Properties::GetCurrentDateTimeAsString()
{
    return VELMAR_COMMON::CurrentLocalDateTimeText();
}
