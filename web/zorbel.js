// What the pages share: the session of the address, requests to the program
// in its message envelope, and safe text for XML bodies.
var Zorbel = (function () {
  function xmlText(value) {
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }

  function session() {
    var value = new URLSearchParams(window.location.search).get('session');
    return value && /^[0-9]+$/.test(value) ? value : '';
  }

  // Posts the body in the envelope; resolves with {status, text}.
  function post(path, body) {
    return fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'text/xml' },
      body: '<TMsg><TReq>' + body + '</TReq></TMsg>'
    }).then(function (answer) {
      return answer.text().then(function (text) { return { status: answer.status, text: text }; });
    });
  }

  return { xmlText: xmlText, session: session, post: post };
})();
