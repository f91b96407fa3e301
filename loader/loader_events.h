// What a loading tells its owner, as values: the boot loader's answers, how
// far the loading got, and how an attempt ended and why. Each front end turns
// them into its own words, colours and buttons (loader_texts.h holds the
// console's log lines).
#pragma once

enum class LoaderEventKind {
    BootLoaderReady, // "SPM": the boot loader took the start request
    Applied,         // "APL"
    HeadRefused,     // "NC": the head's CRC was wrong
    DataRefused,     // "ND": the data check was wrong
    WriteRefused,    // "NW": programming the block failed
    BlockConfirmed,  // "OW" while blocks remain: `confirmed` of `blocks`
    Finished,        // "OW" of the last block; "SPE" follows
    LineLost,        // the loader port's device went away (the session's)
};

struct LoaderEvent {
    LoaderEventKind kind;
    int confirmed = 0; // BlockConfirmed, Finished: blocks answered "OW"
    int blocks = 0;    // BlockConfirmed, Finished: blocks of the image
    bool operator==(const LoaderEvent&) const = default;
};

// Which answer refused a block.
enum class LoaderRefusal { None, Head, Data, Write };

// Why a loading stopped before its last block was confirmed, or why none began.
enum class LoaderCause {
    None,
    BootLoaderSilent,  // no answer at all to the start request
    BootLoaderStopped, // answered, then fell silent
    BlockRefused,      // its last answer refused a block (see LoaderRefusal)
    LineLost,          // the loader port's device went away
    LineStalled,       // a write to the loader port failed or timed out
    Interrupted,       // the owner ended it (LoaderSession::Abort)
    NoImage,           // the attempt ended without an image to load (a refused file)
    PortNotOpened,     // the loader port could not be opened
};

struct LoaderOutcome {
    enum class Kind {
        Finished,   // every block confirmed
        BrokenOff,  // a loading began and stopped short
        NotStarted, // no loading began in this attempt
    };
    Kind kind = Kind::NotStarted;
    int confirmed = 0;
    int blocks = 0;
    LoaderCause cause = LoaderCause::None;
    LoaderRefusal refusal = LoaderRefusal::None; // with BlockRefused
    bool operator==(const LoaderOutcome&) const = default;
};
