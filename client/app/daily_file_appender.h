// A log4cplus appender that writes each day's events to
// <folder>\YYYY-MM-DD<Suffix> (local date), switching files at midnight.
// Several processes of the client append to the same file: each event is one
// append-only write of UTF-8 text. Called by log4cplus under its own lock.
//
// Properties: Folder (default: the client's log folder), Suffix (default
// "_talvo.log"), layout as for any appender.
#pragma once

// Makes "talvo::DailyFileAppender" known to log4cplus's property configurator.
void RegisterDailyFileAppender();
