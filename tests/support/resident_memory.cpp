/*
 * Reads the resident page count, the second field of /proc/self/statm, and multiplies it by the
 * page size; ReturnFreedMemory trims the heap only under glibc.
 */
#include "resident_memory.h"

#include <QFile>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

std::int64_t ResidentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() < 2) return -1;
    return fields[1].toLongLong() * std::int64_t(::sysconf(_SC_PAGESIZE));
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
