// The warranty notice that both modes show: batch mode at its start, the
// editor under its key help.
#pragma once

// Writes the notice in yellow from the cursor, starting with a line end and
// ending with two; leaves yellow in force.
void ShowNotice();
