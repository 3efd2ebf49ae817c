// Sends one message to the test through the shell's bridge scheme; resolves
// with the parsed answer.
function report(message) {
  return fetch('velto-ipc://localhost/', {method: 'POST', body: JSON.stringify(message)})
      .then((response) => response.json());
}
