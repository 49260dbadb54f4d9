#pragma once

#include "Exceptions.h"

#include <cstdint>
#include <functional>
#include <string>

KV_DECLARE_EXCEPTION(ERegistryException, Exception)

// The two trees the program uses, with their Windows handle values.
using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;

enum TRegDataType { rdUnknown, rdString, rdInteger };

// What the store tells the user: a damaged file it set aside, or a folder the settings cannot be saved in. Text
// says it in English; the other fields let the program say it in the words of its language.
struct TStoreReport {
    enum class TKind { Damaged, Unsaved };
    // What a store that cannot be saved goes on with: what could be read, the defaults (there was no file), or
    // nothing (File could not be read).
    enum class TStart { Read, Defaults, Empty };
    TKind Kind = TKind::Damaged;
    std::string Text;
    std::string Dir; // Unsaved: the folder
    std::string Error; // Unsaved: the system's words for why it cannot be written in
    TStart Start = TStart::Read;
    std::string File; // Unsaved and Empty: the file that could not be read
};

// A typed key/value store shaped like the Windows registry.
//
// Each root lives in one text file under the configuration folder ($KV_CONFIG_DIR, else
// $XDG_CONFIG_HOME/kestrom-viewer, else ~/.config/kestrom-viewer). Every operation reads the file afresh, and
// every change is a locked read-modify-write that replaces the file atomically, so two processes writing at
// once keep each other's keys. Key and value names compare without case (ASCII letters only) and keep the
// spelling they were created with. A file that cannot be parsed is renamed to "<file>.bad", reported through
// the store-report handler once the lock is released, and the store starts empty; it is never overwritten in
// place. When the folder cannot take a change (it cannot be made, locked or written in), the store goes on in
// memory for the rest of the run from what could be read, every later access of that store file uses it, and the
// handler hears of it once for the folder, whichever of its files comes first: the program runs with its settings
// and saves none.
class TRegistry {
public:
    TRegistry() = default;
    explicit TRegistry(HKEY root)
        : FRootKey(root)
    {
    }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    // Changing the root closes the open key.
    void SetRootKey(HKEY root);
    // Path of the open key without a leading backslash; empty for the root.
    const std::string& CurrentPath() const { return FCurrentPath; }
    bool HasCurrentKey() const { return FKeyOpen; }

    // A path with a leading backslash starts at the root, any other at the open key (or the root).
    // False leaves no key open, and reads and writes then do nothing useful (reads miss, writes raise).
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool KeyExists(const std::string& key);
    // Removes the key with all its subkeys; false when it does not exist. The root cannot be deleted.
    bool DeleteKey(const std::string& key);

    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    TRegDataType GetDataType(const std::string& name);

    // "" when missing; a value of another type raises ERegistryException.
    std::string ReadString(const std::string& name);
    // A missing value or one of another type raises ERegistryException.
    int ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);

    // Raise ERegistryException when no key is open, the key was opened read-only or vanished, or the file
    // cannot be written.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);

    // The folder the store lives in, resolved from the environment at each call.
    static std::string StoreDir();
    static std::string StoreFile(HKEY root);
    // Called with a report for the user after a damaged store file was set aside, or when a store cannot be saved;
    // the default prints its text to stderr.
    static void SetStoreReportHandler(std::function<void(const TStoreReport&)> handler);
    // Tests: a write or a deletion of a value for which the hook answers true fails as a refused write does.
    // Empty: none fails.
    static void SetWriteFailureHook(std::function<bool(const std::string& valueName)> hook);

private:
    std::string ResolvePath(const std::string& key) const;
    void WriteValue(const std::string& name, bool isString, const std::string& text, uint32_t number);

    HKEY FRootKey = HKEY_CURRENT_USER;
    std::string FCurrentPath;
    bool FKeyOpen = false;
    bool FReadOnly = false;
};
