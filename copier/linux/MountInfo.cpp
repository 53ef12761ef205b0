/*
 * Turns a mountinfo table into MountEntry values and picks from them the mounts that show a whole
 * filesystem. ReadMountTable and ParseMountTable differ only in where their stream comes from:
 * both hand it to ParseStream, which lets libmount parse it and Entries copy out the fields. A
 * file that cannot be opened or a failed parse gives an empty list, the same as a table without
 * mounts. VisibleWholeMounts depends on the table's order, in which a later line lies on top of an
 * earlier one.
 */
#include "linux/MountInfo.h"

#include <cstdio>
#include <libmount.h>
#include <set>
#include <sys/sysmacros.h>
#include <utility>

namespace tarnwick {

namespace {

// A line libmount cannot read is left out; the rest of the table still counts.
int SkipUnreadableLine(libmnt_table*, const char*, int) {
    // A positive return makes libmount drop the line and read on; a negative one would end the
    // parse, and ParseStream would then return no mounts.
    return 1;
}

std::vector<MountEntry> Entries(libmnt_table* pTable) {
    std::vector<MountEntry> mounts;
    libmnt_iter* pIter = mnt_new_iter(MNT_ITER_FORWARD);
    if (pIter == nullptr) {
        return mounts;
    }
    libmnt_fs* pFs = nullptr;
    while (mnt_table_next_fs(pTable, pIter, &pFs) == 0) {
        const char* pszRoot = mnt_fs_get_root(pFs);
        const char* pszTarget = mnt_fs_get_target(pFs);
        if (pszRoot == nullptr || pszTarget == nullptr) {
            continue; // not a mountinfo line
        }
        const dev_t nDevice = mnt_fs_get_devno(pFs);
        // The two strings belong to the table, so they are copied here, before ParseStream
        // releases it.
        mounts.push_back({major(nDevice), minor(nDevice), pszRoot, pszTarget});
    }
    mnt_free_iter(pIter);
    return mounts;
}

// Parses stream (named strName in libmount's messages) as a mountinfo file.
std::vector<MountEntry> ParseStream(FILE* pStream, const char* pszName) {
    libmnt_table* pTable = mnt_new_table();
    if (pTable == nullptr) {
        return {};
    }
    mnt_table_set_parser_errcb(pTable, SkipUnreadableLine);
    std::vector<MountEntry> mounts;
    if (mnt_table_parse_stream(pTable, pStream, pszName) == 0) {
        mounts = Entries(pTable);
    }
    mnt_unref_table(pTable);
    return mounts;
}

} // namespace

std::vector<MountEntry> ReadMountTable(const std::string& strPath) {
    FILE* pFile = std::fopen(strPath.c_str(), "re");
    if (pFile == nullptr) {
        return {};
    }
    std::vector<MountEntry> mounts = ParseStream(pFile, strPath.c_str());
    std::fclose(pFile);
    return mounts;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // The stream is opened for reading only, so the const_cast leads to no write. The length is
    // passed along, so text needs no terminating zero.
    FILE* pStream = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (pStream == nullptr) {
        return {};
    }
    std::vector<MountEntry> mounts = ParseStream(pStream, "mountinfo");
    std::fclose(pStream);
    return mounts;
}

std::vector<MountEntry> VisibleWholeMounts(const std::vector<MountEntry>& mounts) {
    std::vector<MountEntry> visible;
    std::set<std::string> seenMountPoints;
    // Walk backwards: the last mount on a point is the one on top.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        // The insert must come first: a mount of a subfolder is dropped, yet still hides what lies
        // under it. With 8:17 "/" on /media/pad and later 8:1 "/home" on the same point, the
        // second fails the root test and the first finds its point taken, so neither is kept.
        if (seenMountPoints.insert(it->strMountPoint).second && it->strRoot == "/") {
            visible.push_back(*it);
        }
    }
    std::vector<MountEntry> result;
    std::set<std::pair<unsigned, unsigned>> seenDevices;
    // visible is in reverse order, so a second backward walk restores the table's order and lets
    // the earliest remaining mount of each device win.
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        if (seenDevices.insert({it->nMajor, it->nMinor}).second) {
            result.push_back(*it);
        }
    }
    return result;
}

} // namespace tarnwick
