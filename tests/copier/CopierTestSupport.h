/*
 * Gives tests a scratch folder, whole-file read and write helpers, and firmware images built from
 * a seed. TempDir creates its folder on construction and deletes it with its contents on
 * destruction, so paths under it hold only while the object lives. MakeImage starts from
 * RandomBytes, so the same spec and seed give the same bytes again.
 */
#pragma once

// Fixtures for Tarnwick's tests on every system: temporary folders and firmware images. The fake
// drive trees of the Linux scan are in FakeDriveTree.h.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace copier_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
#if defined(_WIN32)
        // No mkdtemp here: try fresh random names until one can be created.
        std::random_device random;
        for (int nTry = 0; nTry < 100 && m_path.empty(); ++nTry) {
            const fs::path candidate =
                fs::temp_directory_path() / ("tarnwick-" + std::to_string(random()));
            // False means the name is already taken; such a folder is not adopted, or the
            // destructor would delete someone else's files.
            if (fs::create_directory(candidate)) {
                m_path = candidate;
            }
        }
        if (m_path.empty()) {
            throw std::runtime_error("no temporary folder");
        }
#else
        std::string strTemplate = (fs::temp_directory_path() / "tarnwick-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        // mkdtemp has by now replaced the X characters in the string with the real name.
        m_path = strTemplate;
#endif
    }
    ~TempDir() {
        std::error_code ec;
        // Without owner rights on the folder remove_all could not empty it. The error_code
        // overloads keep the destructor from throwing.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const {
        return m_path;
    }

private:
    fs::path m_path;
};

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& strText) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << strText;
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty vector.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> RandomBytes(size_t nLength, uint32_t nSeed) {
    std::mt19937 random(nSeed);
    std::vector<uint8_t> bytes(nLength);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

struct ImageSpec {
    size_t nLength = 20000;
    uint8_t cMarkerA = '0';
    uint8_t cMarkerB = 'N';
    uint8_t nMajor = 1;
    uint8_t nMinor = 5;
};

// A firmware image whose header and info block agree; everything else is noise.
inline std::vector<uint8_t> MakeImage(const ImageSpec& spec, uint32_t nSeed = 1) {
    // The length must be at least 13, since bytes up to index 12 are set unconditionally.
    std::vector<uint8_t> image = RandomBytes(spec.nLength, nSeed);
    const uint8_t tag[4] = {'T', 'W', 'K', '7'};
    std::copy(std::begin(tag), std::end(tag), image.begin());
    image[10] = spec.cMarkerA;
    image[12] = spec.cMarkerB;
    // The default 'N' (78) puts the block at 78 * 256 = 19968, and its 20 bytes end within 20000.
    // With 'Q' (81) it would start at 20736, so an image of default length gets no info block.
    const size_t nInfo = static_cast<size_t>(spec.cMarkerB) * 256;
    if (nInfo + 20 <= image.size()) {
        std::copy(std::begin(tag), std::end(tag), image.begin() + static_cast<long>(nInfo));
        image[nInfo + 12] = spec.cMarkerA;
        image[nInfo + 14] = spec.cMarkerB;
        image[nInfo + 16] = spec.nMajor;
        image[nInfo + 17] = spec.nMinor;
    }
    return image;
}

} // namespace copier_test
