window.allFramesRuns = (window.allFramesRuns || 0) + 1;
