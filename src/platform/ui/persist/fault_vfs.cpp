/*
 * Wraps SQLite's default VFS in a shim that becomes the new default. Each file SQLite opens gets a
 * ShimFile header followed by the real file's own storage, and every I/O method forwards to the
 * real file's methods. Before forwarding, writes, truncations and syncs ask the active FaultVfs
 * for a code: a nonzero code is returned to SQLite and counted as a refusal, and syncs may also
 * sleep to mimic a slow disk. Reads, locks, shared memory and all VFS-level calls pass straight
 * through. The module state is global: the most recently constructed FaultVfs is the one
 * consulted, and destroying it makes the real VFS the default again.
 */
#include "platform/ui/persist/fault_vfs.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <sqlite3.h>

namespace ruvo_ui::persist::test_support {

namespace {

// The FaultVfs consulted by refused(). It is null after destruction, which makes every shim
// forward unconditionally.
FaultVfs* active = nullptr;
// Captured at the first construction only. Later constructions reuse it along with the method
// tables already filled in.
sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs shim_vfs;
sqlite3_io_methods shim_methods;

// Each open file: our header, then the real file system's file.
struct ShimFile {
    // Must be the first member so that the pointer SQLite holds to the file is also the ShimFile's
    // address.
    sqlite3_file base;
    // Points just past this struct, into the same allocation, whose size comes from szOsFile set
    // in the constructor.
    sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

int refused()
{
    // Yields 0 when no FaultVfs is active or the active one is not failing; only a nonzero code is
    // counted.
    int code = active ? active->failing_with() : 0;
    if (code != 0)
        active->count_refusal();
    return code;
}

int shim_close(sqlite3_file* f)
{
    // Guards against a real file that has no methods, in which case there is nothing to close.
    int rc = real_of(f)->pMethods ? real_of(f)->pMethods->xClose(real_of(f)) : SQLITE_OK;
    return rc;
}
int shim_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    return real_of(f)->pMethods->xRead(real_of(f), out, amount, offset);
}
int shim_write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset)
{
    if (int code = refused())
        return code;
    return real_of(f)->pMethods->xWrite(real_of(f), in, amount, offset);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size)
{
    if (int code = refused())
        return code;
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int shim_sync(sqlite3_file* f, int flags)
{
    if (int code = refused())
        return code;
    // The delay applies only to syncs that were not refused, and it happens before the real sync.
    if (active && active->sync_delay_ms() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(active->sync_delay_ms()));
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int shim_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_check_reserved(sqlite3_file* f, int* out)
{
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int shim_file_control(sqlite3_file* f, int op, void* arg)
{
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int shim_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int shim_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int shim_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags)
{
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int shim_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
int shim_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}
int shim_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return real_of(f)->pMethods->xUnfetch(real_of(f), offset, p);
}

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // The shim's methods are set only if the real open set its own. SQLite calls xClose only on a
    // file whose pMethods is non-null, so a failed open never closes through the shim. Opens are
    // never refused, so files can still be created on a failing disk.
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    int rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out_flags);
    if (shim->real->pMethods)
        shim->base.pMethods = &shim_methods;
    return rc;
}

int shim_delete(sqlite3_vfs*, const char* name, int sync) { return real_vfs->xDelete(real_vfs, name, sync); }
int shim_access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return real_vfs->xAccess(real_vfs, name, flags, out);
}
int shim_full_pathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* shim_dl_open(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void shim_dl_error(sqlite3_vfs*, int size, char* out) { real_vfs->xDlError(real_vfs, size, out); }
void (*shim_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return real_vfs->xDlSym(real_vfs, handle, symbol);
}
void shim_dl_close(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int shim_randomness(sqlite3_vfs*, int size, char* out) { return real_vfs->xRandomness(real_vfs, size, out); }
int shim_sleep(sqlite3_vfs*, int micros) { return real_vfs->xSleep(real_vfs, micros); }
int shim_current_time(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int shim_last_error(sqlite3_vfs*, int size, char* out) { return real_vfs->xGetLastError(real_vfs, size, out); }
int shim_current_time_int64(sqlite3_vfs*, sqlite3_int64* out)
{
    return real_vfs->xCurrentTimeInt64(real_vfs, out);
}

} // namespace

FaultVfs::FaultVfs()
{
    if (!real_vfs) {
        real_vfs = sqlite3_vfs_find(nullptr);
        // Version 3 of the I/O methods includes the shared-memory and fetch calls; the 18 pointers
        // follow the struct's field order.
        shim_methods = sqlite3_io_methods{3,
                                          shim_close,
                                          shim_read,
                                          shim_write,
                                          shim_truncate,
                                          shim_sync,
                                          shim_file_size,
                                          shim_lock,
                                          shim_unlock,
                                          shim_check_reserved,
                                          shim_file_control,
                                          shim_sector_size,
                                          shim_device,
                                          shim_shm_map,
                                          shim_shm_lock,
                                          shim_shm_barrier,
                                          shim_shm_unmap,
                                          shim_fetch,
                                          shim_unfetch};
        std::memset(&shim_vfs, 0, sizeof shim_vfs);
        // Version 2 of the VFS adds xCurrentTimeInt64. The memset leaves the version 3 system-call
        // hooks null.
        shim_vfs.iVersion = 2;
        // SQLite allocates this many bytes per open file: the shim header plus the real file's own
        // size.
        shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs->szOsFile;
        shim_vfs.mxPathname = real_vfs->mxPathname;
        shim_vfs.zName = "fault-injecting";
        shim_vfs.xOpen = shim_open;
        shim_vfs.xDelete = shim_delete;
        shim_vfs.xAccess = shim_access;
        shim_vfs.xFullPathname = shim_full_pathname;
        shim_vfs.xDlOpen = shim_dl_open;
        shim_vfs.xDlError = shim_dl_error;
        shim_vfs.xDlSym = shim_dl_sym;
        shim_vfs.xDlClose = shim_dl_close;
        shim_vfs.xRandomness = shim_randomness;
        shim_vfs.xSleep = shim_sleep;
        shim_vfs.xCurrentTime = shim_current_time;
        shim_vfs.xGetLastError = shim_last_error;
        shim_vfs.xCurrentTimeInt64 = shim_current_time_int64;
    }
    active = this;
    // A nonzero second argument makes the shim the default VFS for connections opened after this
    // point.
    sqlite3_vfs_register(&shim_vfs, 1);
}

FaultVfs::~FaultVfs()
{
    sqlite3_vfs_unregister(&shim_vfs);
    // Puts the real VFS back as the default for connections opened after this point.
    sqlite3_vfs_register(real_vfs, 1);
    active = nullptr;
}

} // namespace ruvo_ui::persist::test_support
