// SPDX-License-Identifier: GPL-3.0-or-later
// A private temporary folder for a test, the headless run or the benchmark: made fresh under
// the system's temporary folder, removed with everything in it when it goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class TempDir {
  public:
    //! Create a folder named `prefix` and six random characters; throws std::system_error when
    //! none can be made (a test then fails with the reason).
    explicit TempDir(const std::string& prefix = "gyrotone-test");
    //! Remove the folder and its contents. A symbolic link inside is removed as a link: nothing
    //! outside the folder is touched. Only the process that made the folder removes it, so a
    //! forked child that ends does not take its parent's folder along.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    //! The folder's path.
    const std::string& path() const { return path_; }
    //! The path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    //! The names of the entries in the folder, sorted.
    std::vector<std::string> entries() const { return entriesOf(path_); }
    //! The names of the entries in any folder, sorted; none when it does not exist.
    static std::vector<std::string> entriesOf(const std::string& folder);

  private:
    std::string path_;
    pid_t owner_;
};
