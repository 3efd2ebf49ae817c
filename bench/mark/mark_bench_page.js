// Drives mutation batches on a page of 10,000 elements and reports the time
// per batch. Each batch is one child-list change that leaves everything the
// injected script keeps in place, so mark() finds nothing to do.
// Body of an async function: the bench awaits the promise it returns.
var root = document.getElementById('content');
for (var i = 0; i < 10000; i++) {
  var element = document.createElement('div');
  if (i % 100 === 0) element.setAttribute('data-desk-top', 'side');
  element.textContent = 'row ' + i;
  root.appendChild(element);
}
await new Promise(function (resolve) { setTimeout(resolve, 50); });
var scratch = document.createElement('span');
var BATCHES = 20000;
var start = performance.now();
for (var b = 0; b < BATCHES; b++) {
  root.appendChild(scratch);
  // Lets the observer's callback run: one batch per await.
  await Promise.resolve();
  root.removeChild(scratch);
  await Promise.resolve();
}
var elapsed = performance.now() - start;
return JSON.stringify({ batches: BATCHES * 2, ms: elapsed });
