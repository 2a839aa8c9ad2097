#pragma once

class CallListModel;
class QTableView;

// Shows the live call list in `view` and keeps the newest calls coming into
// view: once the list has more than 28 rows (its title row counted), every
// new call moves the top visible row down by one, wherever the user has
// scrolled to; a view scrolled to the bottom stays at the bottom. When the
// list drops its oldest call, the view keeps its place among the calls.
void followNewCalls(QTableView *view, CallListModel *model);
