// The account's state and a contact's sharing status in words, and what the
// user can do about a state that waits for them.
var ZorbelStatus = (function () {
  var STATES = {
    UNREGISTERED: 'Not signed in',
    SERVER_REGISTRATION: 'Registering',
    FIREWALL_ERROR: 'Offline: the peer network is not up yet',
    REGISTRATION_OR_LOGIN_FAIL: 'Refused by the service',
    SERVER_SIGNIN: 'Signing in',
    GETTING_PROFILE_FROM_SERVER: 'Reading your profile',
    VALIDATING_REGISTRATION: 'Waiting for you to confirm your e-mail address',
    RENEW_REGISTRATION: 'Renewing your registration',
    LAUNCHING_CALENDAR: 'Starting the mail client',
    MANUAL_CALENDAR_LAUNCH: 'Waiting for the mail client',
    LAUNCH_CALENDAR_FAILED: 'The mail client did not start',
    INITIALIZING_CALENDAR: 'Reading your calendar',
    UPGRADE_PROMPT: 'An upgrade is available',
    DOWNLOAD_PROGRESS: 'Downloading the upgrade',
    INSTALL_PROMPT: 'The upgrade is ready to install',
    GETTING_MAIL: 'Fetching your messages',
    WATING_FOR_CONNECT: 'Offline: waiting for the network',
    CONNECTED: 'Connected',
    INCOMING: 'Connected'
  };
  var HINTS = {
    REGISTRATION_OR_LOGIN_FAIL: 'The central service did not accept the e-mail address or the password. ' +
      'Sign in again, or register if you have no account yet.',
    VALIDATING_REGISTRATION: 'The service has mailed you a link. Open it, then press "I have confirmed".',
    FIREWALL_ERROR: 'Zorbel tries again by itself; check that this computer may reach the network.',
    WATING_FOR_CONNECT: 'Zorbel connects by itself as soon as the network is there.'
  };
  var CONNECTED = { CONNECTED: true, INCOMING: true };

  // The words for a state; a missing service address outweighs a state
  // that only waits for the service.
  function stateWords(state, missing) {
    if (!CONNECTED[state] && missing && missing.some(function (m) { return m.name === 'serviceUrl'; }))
      return 'Offline: no service address is set';
    if (!CONNECTED[state] && missing && missing.length) return 'Offline: no secure service address is set';
    return STATES[state] || (state ? 'Working (' + state + ')' : '');
  }

  function hint(state, missing, file) {
    if (!CONNECTED[state] && missing && missing.length) {
      var names = missing.map(function (m) { return m.name + '='; }).join(' and ');
      var variables = missing.map(function (m) { return m.variable; }).join(' and ');
      return 'Set ' + names + ' to the address of the central service in ' + file + ', or the environment ' +
        (missing.length > 1 ? 'variables ' : 'variable ') + variables + '; then start Zorbel again.';
    }
    return HINTS[state] || '';
  }

  // "MissingSettings" of the program: [{name, variable}] and the file.
  function missingSettings(session) {
    return fetch('/Session/' + session + '/MissingSettings').then(function (answer) {
      return answer.text().then(function (text) {
        if (answer.status !== 200) return null;
        var doc = new DOMParser().parseFromString(text, 'text/xml');
        var file = doc.querySelector('MissingSettings > File');
        return {
          file: file ? file.textContent : 'runtime.conf',
          settings: Array.prototype.map.call(doc.querySelectorAll('MissingSettings Setting'), function (s) {
            var name = s.querySelector('Name');
            var variable = s.querySelector('Variable');
            return { name: name ? name.textContent : '', variable: variable ? variable.textContent : '' };
          })
        };
      });
    }, function () { return null; });
  }

  // A contact's "Status" digits: on the network; 2 x what the user grants
  // + what the contact grants; 2 x a request received + a request sent.
  function contactWords(status) {
    var digits = String(status || '');
    var onNetwork = digits.charAt(0) === '1';
    var access = parseInt(digits.charAt(1), 10) || 0;
    var requests = parseInt(digits.charAt(2), 10) || 0;
    var words = [onNetwork ? 'Zorbel user' : 'not on Zorbel'];
    if (access === 3) words.push('sharing free/busy both ways');
    else if (access === 2) words.push('you share your free/busy');
    else if (access === 1) words.push('shares free/busy with you');
    else if (onNetwork) words.push('not sharing');
    if (requests & 2) words.push('asks you for access');
    if (requests & 1) words.push('your request is waiting');
    return words.join(', ');
  }

  var HISTORY = {
    RemoteAccessChange: 'Their sharing changed:',
    LocalAccessChange: 'You changed your sharing with',
    AccessRequestSent: 'You asked for access:',
    AccessRequestReceived: 'Asks you for access:',
    AccessResponseSent: 'You answered',
    AccessResponseReceived: 'Answered your request:',
    SpaceResponseReceived: 'Answered a meeting proposal:'
  };
  function historyWords(type) { return HISTORY[type] || type || ''; }

  return { stateWords: stateWords, hint: hint, missingSettings: missingSettings, contactWords: contactWords,
           historyWords: historyWords };
})();
