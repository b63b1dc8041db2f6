// A plug-in library on this system: its registration resource, read from the
// file before any of its code runs, and its symbols once it is loaded.
// plugin_library_posix.cpp implements it with dlopen and the ELF section
// ".pipl"; plugin_library_win.cpp with LoadLibrary, FindResource (the "PIPL"
// resource 16000, language neutral) and GetProcAddress.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// File name of the plug-in built with the tool ("liborvane.so", on Windows
// "orvane.dll").
extern const char* const kPluginFileName;

// The running program's own file.
std::filesystem::path ExecutablePath();

// The file of the loaded library or program whose code or data holds
// address (a library hosted by another program finds its own folder so).
// Throws std::runtime_error when the system knows of none.
std::filesystem::path ModulePath(const void* address);

// Keeps the loaded library that holds address in memory until the process
// ends, whatever its loader does later: for a library whose threads, kept
// for the process, run its code. Throws std::runtime_error when it cannot.
void KeepModuleLoaded(const void* address);

class PluginLibrary {
 public:
  // The resource's bytes; nullopt when the file has none. Throws
  // FormatError when the file cannot be read or is damaged.
  static std::optional<std::vector<uint8_t>> ReadRegistrationResource(
      const std::filesystem::path& file);

  // Loads the library; throws std::runtime_error with the system's reason.
  static PluginLibrary Open(const std::filesystem::path& file);

  PluginLibrary(PluginLibrary&&) noexcept;
  PluginLibrary& operator=(PluginLibrary&&) noexcept;
  ~PluginLibrary();

  // Null when the library exports no such name.
  void* FindSymbol(const std::string& name) const;

 private:
  struct Module;
  explicit PluginLibrary(std::unique_ptr<Module> module);
  std::unique_ptr<Module> module_;
};

// Refuses (FormatError) what is missing or not a regular file.
void CheckRegularFile(const std::filesystem::path& file);

// Reads a whole file, refusing files above maxSize. Throws FormatError.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file,
                                   uint64_t maxSize);

}  // namespace standin
