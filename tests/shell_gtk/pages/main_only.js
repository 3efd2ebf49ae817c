window.mainOnlyRuns = (window.mainOnlyRuns || 0) + 1;
