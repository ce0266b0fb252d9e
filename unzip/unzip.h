/*
 * qmrunzip: public interface of the unzip engine.
 *
 * Usable from C and C++. Every record is packed and little-endian; hosts build
 * the command record by size, so offsets here are binding and are checked at
 * compile time on 32-bit targets.
 */
#ifndef QMR_UNZIP_H
#define QMR_UNZIP_H

#include <stdint.h>

#if defined(_WIN32)
#define UZ_STDCALL __stdcall
#elif defined(__i386__)
#define UZ_STDCALL __attribute__((stdcall))
#else
#define UZ_STDCALL
#endif

#if defined(_WIN32) && defined(QMR_UNZIP_DLL_BUILD)
#define UZ_API __declspec(dllexport)
#else
#define UZ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Function codes. */
enum {
    UZ_FN_COUNT_ITEMS = 1,
    UZ_FN_NEXT_ITEM = 2,
    UZ_FN_COUNT_SELECTED = 3,
    UZ_FN_NEXT_SELECTED = 4,
    UZ_FN_COMMENT_LENGTH = 5,
    UZ_FN_GET_COMMENT = 6,
    UZ_FN_ITEM_AT_INDEX = 7,
    UZ_FN_EXTRACT = 8,
    UZ_FN_FILE_TO_MEMORY = 9,
    UZ_FN_STREAM = 10,
    UZ_FN_MEMORY_OR_CALLBACK = 11
};

/* Bits of wUnzipSubOptions. */
enum {
    UZ_OPT_DELETE_READONLY = 0x0001,
    UZ_OPT_PROGRESS_CANCELS = 0x0002,
    UZ_OPT_PROGRESS_PROGRAM = 0x0004,
    UZ_OPT_PROGRESS_PROGRAM_C = 0x0008,
    UZ_OPT_SHORT_NAMES_ONLY = 0x0010,
    UZ_OPT_SHORTEN_NAMES = 0x0020,
    UZ_OPT_KEEP_PARTIAL = 0x0040,
    UZ_OPT_ALL_REMOVABLE = 0x0080,
    UZ_OPT_USER_LOG = 0x0100,
    UZ_OPT_NO_LABEL_CHECK = 0x0200,
    UZ_OPT_NO_OEM_CONVERSION = 0x0800,
    UZ_OPT_RAW_INPUT_CALLBACK = 0x1000,
    UZ_OPT_SPLIT_PARTS = 0x2000,
    UZ_OPT_NO_MESSAGE_PUMP = 0x4000
};

/* Bits of lUnZipSubOptions2. */
enum { UZ_OPT2_LONG_NAMES = 0x0002 };

/* Record sizes a host may pass in structSize. */
enum {
    UZ_CMD_SIZE_100 = 100,
    UZ_CMD_SIZE_110 = 110,
    UZ_CMD_SIZE_142 = 142,
    UZ_CMD_SIZE_170 = 170
};

/* Result codes that hosts commonly test. */
enum {
    UZ_OK = 0,
    UZ_ERR_EOF = 2,
    UZ_ERR_STRUCTURE = 3,
    UZ_ERR_MEMORY = 4,
    UZ_ERR_MEMORY2 = 5,
    UZ_ERR_NOT_FOUND = 9,
    UZ_ERR_NO_FILES = 11,
    UZ_ERR_SAME_VOLUME = 12,
    UZ_ERR_INDEX = 25,
    UZ_ERR_MULTIDISK = 26,
    UZ_ERR_CREATE = 28,
    UZ_ERR_OPEN = 29,
    UZ_ERR_CRC = 39,
    UZ_ERR_APP_CANCEL = 40,
    UZ_ERR_ENCRYPTED = 41,
    UZ_ERR_METHOD = 42,
    UZ_ERR_PASSWORD = 44,
    UZ_ERR_BUSY = 45,
    UZ_ERR_VOLUME_ID = 46,
    UZ_ERR_SYNTAX = 47,
    UZ_ERR_USER_CANCEL = 48,
    UZ_ERR_USER_SKIP = 49,
    UZ_ERR_DISK_FULL = 50
};

/* Message kinds handed to the message display callback. */
enum {
    UZ_MSG_VOLUME_REQUEST = 0,
    UZ_MSG_VOLUME_OF = 1,
    UZ_MSG_OPEN_ERROR = 2,
    UZ_MSG_READ_ERROR = 3,
    UZ_MSG_WRITE_ERROR = 4,
    UZ_MSG_NON_REMOVABLE = 5,
    UZ_MSG_SAME_VOLUME = 6,
    UZ_MSG_EMPTY = 7,
    UZ_MSG_OVERWRITE = 8,
    UZ_MSG_PASSWORD = 9,
    UZ_MSG_INVALID_FIRST_DISK = 10,
    UZ_MSG_ERROR_REPORT = 11,
    UZ_MSG_WARNING = 12,
    UZ_MSG_TEXT_LOOKUP = 13,
    UZ_MSG_SPLIT_PART = 15
};

/* Callbacks: all use the standard calling convention (callee pops). */
typedef int32_t(UZ_STDCALL *UZ_MESSAGE_DISPLAY)(int32_t kind, int32_t buttons, int32_t first, int32_t second,
                                                char *text, char *title, int32_t userData);
typedef int32_t(UZ_STDCALL *UZ_STATUS_CALLBACK)(const char *text, int32_t percent, int32_t userData);

#pragma pack(push, 1)

typedef struct UNZIPRENAMEINFO {
    char targetPath[260];
    uint32_t itemDate;
    uint32_t itemTime;
    uint32_t attributes;
    char itemName[260];
} UNZIPRENAMEINFO;

typedef struct UNZIPRENAMEINFOEX {
    uint32_t structSize; /* 4120 */
    char targetPath[2048];
    uint32_t itemDate;
    uint32_t itemTime;
    uint32_t attributes;
    char itemName[2048];
    uint32_t uncompressedSizeLow;
    uint32_t uncompressedSizeHigh;
} UNZIPRENAMEINFOEX;

/* The rename callbacks may rewrite the target path and attributes in place; their return value is not read. */
typedef int32_t(UZ_STDCALL *UZ_RENAME_PROC)(UNZIPRENAMEINFO *info, int32_t userData);
typedef int32_t(UZ_STDCALL *UZ_RENAME_PROC_EX)(UNZIPRENAMEINFOEX *info, int32_t userData);

/* Data callback: operation 0 read archive bytes, 1 take output, 2 inspect raw input. */
typedef void(UZ_STDCALL *UZ_DATA_CALLBACK)(int32_t operation, uint8_t *buffer, int32_t *length, uint32_t inputPosLow,
                                           uint32_t inputPosHigh, uint32_t outputPosLow, uint32_t outputPosHigh,
                                           int32_t userData, int32_t *status);
enum { UZ_DATA_LAST = 0, UZ_DATA_ERROR = 1, UZ_DATA_CANCEL = 2, UZ_DATA_CONTINUE = 3 };

typedef struct UZ_CALLBACK_STRUCT {
    uint32_t unused;
    UZ_DATA_CALLBACK callback;
    int32_t userData;
} UZ_CALLBACK_STRUCT;

/* Item description for record sizes 142 and 170. */
typedef struct ZIPINFO {
    uint16_t itemIndex;
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint16_t method;
    uint16_t flags;
    uint16_t hasPath;
    uint32_t crc;
    char dateTime[18];
    char fileName[260];
    uint32_t attributes;
    uint32_t seconds;
    uint32_t reserved;
} ZIPINFO;

/* Item description for record sizes 100 and 110. */
typedef struct ZIPINFO_OLD {
    uint16_t itemIndex;
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint16_t method;
    uint16_t hasPath;
    uint32_t crc;
    char dateTime[18];
    char fileName[128];
    uint32_t attributes;
} ZIPINFO_OLD;

typedef struct ZIPINFOEX {
    uint32_t callerField; /* left as the caller set it */
    uint32_t itemIndex;
    uint32_t uncompressedSizeLow;
    uint32_t uncompressedSizeHigh;
    uint32_t compressedSizeLow;
    uint32_t compressedSizeHigh;
    uint32_t attributes;
    uint32_t crc;
    uint16_t method;
    uint16_t flags;
    uint16_t hasPath;
    char dateTime[32];
    char fileName[2048];
    uint32_t seconds;
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    uint32_t reserved[6];
} ZIPINFOEX;

typedef struct UNZIPCMDSTRUCT {
    int32_t structSize;
    int32_t function;
    char *lpszZIPFile;
    void *zInfo; /* ZIPINFO (142, 170) or ZIPINFO_OLD (100, 110) */
    char *lpszFilespec;
    int32_t index;
    char *lpszDestination;
    int32_t freshenFlag;
    int32_t updateFlag;
    int32_t overWriteFlag;
    int32_t quietFlag;
    int32_t testFlag;
    int32_t noDirectoryNamesFlag;
    int32_t recurseFlag;
    int32_t noDirectoryItemsFlag;
    UZ_STATUS_CALLBACK lpMinorStatus;
    int32_t lpMinorUserData;
    UZ_STATUS_CALLBACK lpMajorStatus;
    int32_t lpMajorUserData;
    int32_t returnCount;
    char *lpszReturnString;
    int32_t diagnosticLogFlag;
    int32_t crlfFlag;
    int32_t decryptFlag;
    char *lpszDecryptCode;
    /* size 110 */
    UZ_MESSAGE_DISPLAY lpMessageDisplay;
    int32_t lpMessageDisplayData;
    uint16_t wUnzipSubOptions;
    /* size 142 */
    UZ_CALLBACK_STRUCT *lpCallbackStruct;
    int32_t reserved72;
    UZ_RENAME_PROC lpRenameProc;
    int32_t lpRenameUserData;
    char *lpszExtProgTitle;
    void *lpMemBlock;
    uint32_t lMemBlockSize;
    uint32_t lStartingOffset;
    /* size 170 */
    ZIPINFOEX *pZipInfoEx;
    int32_t lUnZipSubOptions2;
    uint32_t lMemBlockSizeH;
    uint32_t lStartingOffsetH;
    UZ_RENAME_PROC_EX lpRenameProcEX;
    int32_t lResv7;
    int32_t lResv8;
} UNZIPCMDSTRUCT;

/* Status windows record of the fixed-string entry. */
typedef struct UZ_STATUS_WINDOWS {
    uint32_t minorWindow;
    uint32_t majorWindow;
    uint32_t unused;
    uint32_t ignored;
} UZ_STATUS_WINDOWS;

#pragma pack(pop)

/* Lifetime and thread state. */
UZ_API int32_t UZ_STDCALL EngineInit(void *module);
UZ_API int32_t UZ_STDCALL EngineTerm(void);
UZ_API int32_t UZ_STDCALL AllocThreadState(void);
UZ_API int32_t UZ_STDCALL NewThreadState(void **block);
UZ_API int32_t UZ_STDCALL AttachThreadState(void *block);
UZ_API int32_t UZ_STDCALL FreeThreadState(void);
UZ_API int32_t UZ_STDCALL FreeStateBlock(void *block);
UZ_API int32_t UZ_STDCALL PresetThreadState(void *block);
/* A state belongs to the command running on it. Called from inside that
   command (a callback, or a window reached through the message pump),
   FreeThreadState and FreeStateBlock leave it alone and return 45, the result
   of a refused re-entry, as does ConvertCommandRecord; AllocThreadState,
   AttachThreadState, PresetThreadState of the running state and EngineTerm
   return 0. A command that a fault or an exception ends without a return
   counts as over: releasing its state, or the next command on it, closes the
   archive and the user log and deletes the item file it was writing (kept with
   option 0x0040). */

/* Commands. */
UZ_API int32_t UZ_STDCALL UnzipCommand(UNZIPCMDSTRUCT *record);
UZ_API int32_t UZ_STDCALL ConvertCommandRecord(UNZIPCMDSTRUCT *destination, const UNZIPCMDSTRUCT *source);
UZ_API int32_t UZ_STDCALL UnzipFixedStringCommand(void *record, char *strings, void *itemRecord,
                                                  UZ_STATUS_WINDOWS *statusWindows);

/* Progress accessors. */
UZ_API int32_t UZ_STDCALL AttachProgressWindow(void *window, UZ_STATUS_CALLBACK major, int32_t majorData,
                                               UZ_STATUS_CALLBACK minor, int32_t minorData);
UZ_API int32_t UZ_STDCALL SetProgressTitle(const char *title);
UZ_API int32_t UZ_STDCALL ResetProgressTitle(void);
UZ_API char *UZ_STDCALL GetProgressTitle(char *buffer, int32_t count);
UZ_API int32_t UZ_STDCALL GetProgressOption(void);
UZ_API int32_t UZ_STDCALL SetProgressOption(int32_t option);

#ifdef __cplusplus
}
#endif

/* Layout checks: hosts build these records by offset. */
#if defined(__i386__) || defined(_M_IX86)
#ifdef __cplusplus
#define UZ_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define UZ_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#include <stddef.h>
UZ_STATIC_ASSERT(sizeof(UNZIPCMDSTRUCT) == 170, "UNZIPCMDSTRUCT size");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lpszDecryptCode) == 0x60, "0x60");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lpMessageDisplay) == 0x64, "0x64");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, wUnzipSubOptions) == 0x6C, "0x6C");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lpCallbackStruct) == 0x6E, "0x6E");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, reserved72) == 0x72, "0x72");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lpRenameProc) == 0x76, "0x76");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lpszExtProgTitle) == 0x7E, "0x7E");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lStartingOffset) == 0x8A, "0x8A");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, pZipInfoEx) == 0x8E, "0x8E");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lMemBlockSizeH) == 0x96, "0x96");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lpRenameProcEX) == 0x9E, "0x9E");
UZ_STATIC_ASSERT(offsetof(UNZIPCMDSTRUCT, lResv8) == 0xA6, "0xA6");
UZ_STATIC_ASSERT(sizeof(ZIPINFO) == 310, "ZIPINFO size");
UZ_STATIC_ASSERT(offsetof(ZIPINFO, crc) == 0x10, "ZIPINFO crc");
UZ_STATIC_ASSERT(offsetof(ZIPINFO, dateTime) == 0x14, "ZIPINFO dateTime");
UZ_STATIC_ASSERT(offsetof(ZIPINFO, fileName) == 0x26, "ZIPINFO fileName");
UZ_STATIC_ASSERT(offsetof(ZIPINFO, attributes) == 0x12A, "ZIPINFO attributes");
UZ_STATIC_ASSERT(offsetof(ZIPINFO, reserved) == 0x132, "ZIPINFO reserved");
UZ_STATIC_ASSERT(sizeof(ZIPINFO_OLD) == 168, "older item record size");
UZ_STATIC_ASSERT(offsetof(ZIPINFO_OLD, hasPath) == 0x0C, "older hasPath");
UZ_STATIC_ASSERT(offsetof(ZIPINFO_OLD, dateTime) == 0x12, "older dateTime");
UZ_STATIC_ASSERT(offsetof(ZIPINFO_OLD, fileName) == 0x24, "older fileName");
UZ_STATIC_ASSERT(offsetof(ZIPINFO_OLD, attributes) == 0xA4, "older attributes");
UZ_STATIC_ASSERT(sizeof(ZIPINFOEX) == 2150, "ZIPINFOEX size");
UZ_STATIC_ASSERT(offsetof(ZIPINFOEX, attributes) == 0x18, "ZIPINFOEX attributes");
UZ_STATIC_ASSERT(offsetof(ZIPINFOEX, method) == 0x20, "ZIPINFOEX method");
UZ_STATIC_ASSERT(offsetof(ZIPINFOEX, dateTime) == 0x26, "ZIPINFOEX dateTime");
UZ_STATIC_ASSERT(offsetof(ZIPINFOEX, fileName) == 0x46, "ZIPINFOEX fileName");
UZ_STATIC_ASSERT(offsetof(ZIPINFOEX, seconds) == 0x846, "ZIPINFOEX seconds");
UZ_STATIC_ASSERT(offsetof(ZIPINFOEX, versionNeeded) == 0x84C, "ZIPINFOEX versionNeeded");
UZ_STATIC_ASSERT(offsetof(ZIPINFOEX, reserved) == 0x84E, "ZIPINFOEX reserved");
UZ_STATIC_ASSERT(sizeof(UNZIPRENAMEINFO) == 532, "UNZIPRENAMEINFO size");
UZ_STATIC_ASSERT(offsetof(UNZIPRENAMEINFO, itemName) == 272, "UNZIPRENAMEINFO itemName");
UZ_STATIC_ASSERT(sizeof(UNZIPRENAMEINFOEX) == 4120, "UNZIPRENAMEINFOEX size");
UZ_STATIC_ASSERT(offsetof(UNZIPRENAMEINFOEX, itemName) == 2064, "UNZIPRENAMEINFOEX itemName");
UZ_STATIC_ASSERT(offsetof(UNZIPRENAMEINFOEX, uncompressedSizeLow) == 4112, "UNZIPRENAMEINFOEX size field");
#endif

#endif /* QMR_UNZIP_H */
