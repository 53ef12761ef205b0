// The three string tables. Texts are the program's own, kept exactly as
// written (typos included). Ids 3021, 3032, 5021 and 5032 do not exist.
#include <map>

#include "res/Language.h"

namespace {

// The map is built on the first call, and its initialisation is thread-safe. Being local to the
// function, it is also ready for a caller that runs during static initialisation elsewhere. Keys
// are absolute ids, the language base plus the relative number, so 3009, 4009 and 5009 are one
// text in three languages. A key must appear once: with a duplicate, the map keeps one entry and
// silently drops the other. Adjacent literals within an entry join into a single text.
const std::map<int, std::wstring>& Table() {
    static const std::map<int, std::wstring> table = {
        // Chinese
        {3008, L"配对成功!"},
        {3009, L"确定"},
        {3016, L"1. 按住接收器的按钮并通过USB连接到PC，“USB 升级”按钮将会被激活。\n\n2. 点击“USB "
               L"升级”按钮，选择升级文件。"},
        {3017, L"打开文件失败，请检查该文件！"},
        {3018, L"USB获取蓝牙地址失败"},
        {3019, L"请升级到最新版本"},
        {3022, L"请检查Velmor接收器的蓝牙地址格式 XX:XX:XX:XX:XX:XX"},
        {3023, L"Harlune Tesk Tools"},
        {3024, L"文件类型中显示的内容"},
        {3025, L"升级固件版本: V%.02f"},
        {3026, L"升级成功."},
        {3027, L"固件更新失败"},
        {3028, L"固件更新失败,请将手柄工作在BOOT模式"},
        {3029, L"正在更新固件,是否立即停止?"},
        {3030, L"提示"},
        {3031, L"升级固件版本: V%.02f  Beta%d"},
        // English
        {4008, L"Paired OK!"},
        {4009, L"OK"},
        {4016, L"1. Hold down pair button of receiver and connect to PC via USB cable. \n\n2. "
               L"Click 'Update' button and select firmware file."},
        {4017, L"Open file error! Please check the file!"},
        {4018, L"Failed to get the Receiver's Bluetooth address via USB!"},
        {4019, L"Please update the Velmor receiver firmware to the lastest version!"},
        {4021, L"Paired OK!"},
        {4022, L"Please check the Velmor receiver BT address format XX:XX:XX:XX:XX:XX"},
        {4023, L"Harlune Tesk Tools"},
        {4024, L"File type"},
        {4025, L"Update firmware version: V%.02f"},
        {4026, L"Firmware upgraded successful!"},
        {4027, L"Firmware update failure"},
        {4028, L"Firmware update failure, please handle work in BOOT mode"},
        {4029, L"The new firmware is updating, will you abort it?"},
        {4030, L"NOTE"},
        {4031, L"Update firmware version: V%.02f  Beta%d"},
        {4032, L"The receiver is already on the latest firmware version."},
        // Japanese
        {5008, L"ペアリングが完了しました"},
        {5009, L"はい"},
        {5016, L"1. "
               L"レシーバーのペアリングボタンを押しながら、レシーバーとパソコンをUSBケーブルで接続"
               L"します。\n\n2. Velmor "
               L"ReceiverのLEDランプが緑色に点滅したらペアリングボタンを離し、「アップデート」ボタ"
               L"ンをクリックします。\n\n3. "
               L"ダウンロードしたフォルダ内にある「Harlune_Tesk_Firmware_vX.XX."
               L"dat」と言うファイルを選択します。"},
        {5017, L"ファイルを開けませんでした。選択したファイルを再度ご確認ください!"},
        {5018, L"レシーバーのBleutoothアドレスの取得に失敗しました!"},
        {5019, L"Please update the Velmor receiver firmware to the lastest version!"},
        {5022, L"Please check the Velmor receiver BT address format XX:XX:XX:XX:XX:XX"},
        {5023, L"Harlune Velmorレシーバーツール"},
        {5024, L"ファイルの種類の表示内容"},
        {5025, L"新しいファームウェアのバージョンはV%.02f、現在のバージョンはV%.02fです"},
        {5026, L"ファームウェアが正常にアップグレードされました！"},
        {5027, L"ファームウェアの更新に失敗しました!"},
        {5028, L"Firmware update failure, please handle work in BOOT mode"},
        {5029, L"新しいファームウェアに更新中です。中止しますか？"},
        {5030, L"NOTE"},
        {5031, L"Update firmware version: V%.02f  Beta%d"},
    };
    // A reference is returned, so look-ups do not copy the table; it stays valid until static
    // objects are destroyed at exit.
    return table;
}

} // namespace

// Knows nothing of the chosen language or of any fallback. For 5032 it returns an empty text,
// which makes LoadLangString ask again with 4032 and get the English one. Texts with places such
// as V%.02f come back unfilled; formatting 1.5 with that one gives V1.50.
std::wstring LoadStringById(int id) {
    auto it = Table().find(id);
    // Uses the iterator from find rather than operator[], which would need a mutable map and would
    // add an empty entry for each unknown id.
    return it == Table().end() ? std::wstring() : it->second;
}
