#pragma once
// The program's page classes: which breadcrumb entry hosts which page. An entry without one
// shows a placeholder page (frame/PagePlaceholder.h).

// Registers the page classes of the entries that have one; called once before the first hosting.
void RegisterAllPages();
