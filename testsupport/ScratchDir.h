// A fresh folder under the system temp folder, removed with its content at the end.
#pragma once

#include <string>

namespace qs_test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a name inside the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Writes a file (creating parent folders) and returns its path.
    std::string Write(const std::string& name, const std::string& content) const;
    // Puts a file with the content in the place of whatever is there (a file,
    // a folder with its content), or a folder when content is null; the path.
    std::string Replace(const std::string& name, const char* content) const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);

} // namespace qs_test
